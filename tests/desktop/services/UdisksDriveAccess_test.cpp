// Drives opened through the udisks daemon, asked on a private bus of the test's own where a
// stand-in (udisks-stand-in) answers as the daemon does: descriptors handed over and read, a
// drive with a mounted file system opened without being claimed, a dismissed and a refused
// authentication, a drive the daemon does not know. Also the service that asks off the
// user-interface thread.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>

#include "dal/RawDeviceBlockSource.h"
#include "desktop/services/DriveAccessService.h"
#include "desktop/services/UdisksDriveAccess.h"
#include "os/IRawDevice.h"
#include "tests/desktop/services/SignalWait.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::desktop {
namespace {

using operations::DriveAccessStatus;

// A dbus-daemon of the test's own, ended with it.
class PrivateBus {
public:
    // --nofork keeps the daemon as the very process that QProcess started, so the kill in the
    // destructor reaches it. It prints its address on descriptor 1, which is read here. When the
    // daemon cannot be started, address stays empty, and SetUp turns that into a skip.
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(10000)) return;
        // One wait may deliver only part of a line, so this repeats until a whole line is there.
        // Ten seconds without output, or the daemon's end, leaves the loop too.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
        }
        address = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (QProcess* p : {&standIn_, &daemon_}) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    // Starts the stand-in with these drives; true once it has its name.
    bool serve(const QStringList& drives) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        standIn_.setProcessEnvironment(env);
        standIn_.start(QStringLiteral(TARNVIK_UDISKS_STAND_IN), drives);
        while (!standIn_.canReadLine() && standIn_.waitForReadyRead(10000)) {
        }
        return standIn_.readLine().trimmed() == "ready";
    }

    QString address;

private:
    QProcess daemon_;
    QProcess standIn_;
};

// Returns the first length bytes of the drive, or an empty vector both when it cannot be opened
// and when the read comes up short.
std::vector<std::uint8_t> readThrough(const std::string& path, std::size_t length) {
    auto device = os::open_raw_device(path);
    if (!device) return {};
    dal::RawDeviceBlockSource source(std::move(device));
    std::vector<std::uint8_t> bytes(length);
    if (!source.read(0, bytes).complete(length)) return {};
    return bytes;
}

class UdisksDriveAccess : public ::testing::Test {
protected:
    void SetUp() override {
        // The bus_ member is constructed before SetUp runs, so a missing tool has already left
        // address empty by now. Asking for the tool first gives the more exact reason for the
        // skip.
        if (!testkit::have_tool("dbus-daemon")) GTEST_SKIP() << "needs dbus-daemon";
        if (bus_.address.isEmpty()) GTEST_SKIP() << "dbus-daemon did not start";
        for (int i = 0; i < 3; ++i) {
            // Each file gets its own seed (70, 71, 72), so reading through the wrong drive's
            // descriptor shows up as different bytes.
            contents_.push_back(testkit::pseudo_random_bytes(64 * 1024, 70 + i));
            files_.push_back(QString::fromStdString((dir_ / ("drive" + std::to_string(i) + ".img")).string()));
            testkit::write_file_bytes(files_.back().toStdString(), contents_.back());
        }
    }

    // Qt keeps connections by name for the whole process, and a name in use gives back the
    // existing connection. Each test has a new bus and must therefore pass a name of its own.
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(bus_.address, name); }

    testkit::TempDir dir_;
    PrivateBus bus_;
    std::vector<QString> files_;
    std::vector<std::vector<std::uint8_t>> contents_;
};

TEST_F(UdisksDriveAccess, HandsOverTheDrivesItKnows) {
    QDBusConnection bus = connect(QStringLiteral("udisks-known"));
    ASSERT_TRUE(bus.isConnected());
    EXPECT_FALSE(udisksRunsOn(bus));  // nothing has the name yet
    ASSERT_TRUE(bus_.serve({"/dev/tv-card=" + files_[0], "/dev/tv-stick=" + files_[1] + ",busy"}));
    EXPECT_TRUE(udisksRunsOn(bus));

    // The unknown drive stands between the two others to show that it does not end the request.
    // The stick is "busy", so OpenForBackup fails for it and it can be granted only through
    // OpenDevice.
    const auto outcome = openDrivesThroughUdisks(bus, {"/dev/tv-card", "/dev/tv-unknown", "/dev/tv-stick"});
    EXPECT_EQ(outcome.status, DriveAccessStatus::Granted) << outcome.message;
    EXPECT_EQ(outcome.granted, (std::vector<std::string>{"/dev/tv-card", "/dev/tv-stick"}));
    ASSERT_EQ(outcome.refused.size(), 1u);
    EXPECT_EQ(outcome.refused[0].path, "/dev/tv-unknown");
    EXPECT_EQ(outcome.refused[0].reason, "udisks does not know this drive");
    // Read through what was handed over: the paths name no file here.
    EXPECT_EQ(readThrough("/dev/tv-card", 4096), std::vector<std::uint8_t>(contents_[0].begin(), contents_[0].begin() + 4096));
    EXPECT_EQ(readThrough("/dev/tv-stick", 4096), std::vector<std::uint8_t>(contents_[1].begin(), contents_[1].begin() + 4096));
    EXPECT_TRUE(readThrough("/dev/tv-unknown", 4096).empty());
    // Descriptors are held by path outside the fixture, so they are dropped here to leave nothing
    // for a later test.
    os::forget_drive_descriptor("/dev/tv-card");
    os::forget_drive_descriptor("/dev/tv-stick");
}

TEST_F(UdisksDriveAccess, ADismissedOrRefusedAuthenticationEndsTheRequest) {
    // The third drive has the default behaviour and would be granted if it were asked for, which
    // gives the empty granted list below its meaning.
    ASSERT_TRUE(bus_.serve({"/dev/tv-dismiss=" + files_[0] + ",dismiss", "/dev/tv-deny=" + files_[1] + ",deny",
                            "/dev/tv-after=" + files_[2]}));
    QDBusConnection bus = connect(QStringLiteral("udisks-refused"));
    struct Case {
        std::vector<std::string> paths;
        DriveAccessStatus status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"/dev/tv-dismiss", "/dev/tv-after"}, DriveAccessStatus::Cancelled, ""},
        {{"/dev/tv-deny", "/dev/tv-after"}, DriveAccessStatus::Failed, "Not authorized to perform operation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paths.front());
        const auto outcome = openDrivesThroughUdisks(bus, c.paths);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_TRUE(outcome.granted.empty());
        // The user said no once: the next drive is not asked for.
        for (const auto& path : c.paths) EXPECT_FALSE(os::holds_drive_descriptor(path)) << path;
    }
}

TEST_F(UdisksDriveAccess, TheServiceAsksOffTheUserInterfaceThread) {
    ASSERT_TRUE(bus_.serve({"/dev/tv-async=" + files_[2]}));
    QDBusConnection bus = connect(QStringLiteral("udisks-service"));
    DriveAccessWays ways;
    // The connection is captured by value: a QDBusConnection is a handle to a shared connection,
    // so the copy in the function serves whichever thread calls it.
    ways.udisks = [bus](const std::vector<std::string>& paths) { return openDrivesThroughUdisks(bus, paths); };
    DriveAccessService service(ways);
    ASSERT_TRUE(service.canAsk());
    QSignalSpy started(&service, &DriveAccessService::started);
    QSignalSpy finished(&service, &DriveAccessService::finished);
    // The spies are in place before the request because started comes from within ask(): it is
    // counted right below, before the event loop has run.
    service.ask({"/dev/tv-async"});
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(service.isAsking());
    service.ask({"/dev/tv-async"});  // one request at a time
    ASSERT_TRUE(testkit::wait_for_count(finished, 1));
    // Counted again after the answer, so a second request started by the repeated ask() would show
    // here.
    EXPECT_EQ(started.count(), 1);
    EXPECT_FALSE(service.isAsking());
    const auto outcome = finished.at(0).at(0).value<operations::DriveAccessOutcome>();
    EXPECT_EQ(outcome.status, DriveAccessStatus::Granted);
    EXPECT_EQ(outcome.granted, std::vector<std::string>{"/dev/tv-async"});
    EXPECT_EQ(readThrough("/dev/tv-async", 512), std::vector<std::uint8_t>(contents_[2].begin(), contents_[2].begin() + 512));
    os::forget_drive_descriptor("/dev/tv-async");

    EXPECT_FALSE(DriveAccessService(DriveAccessWays{}).canAsk());
}

}  // namespace
}  // namespace tarnvik::desktop
