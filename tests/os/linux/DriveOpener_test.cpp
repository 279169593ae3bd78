// The drive opener run for real: tarnvik-open-drives as built, started straight (the tests run
// as root where loop devices are available) or through stand-in launchers that behave as pkexec
// does when authentication is dismissed or refused; the descriptors it hands back are read, also
// by a process that has dropped root and cannot open the drive itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dal/RawDeviceBlockSource.h"
#include "os/DriveAccess.h"
#include "os/IRawDevice.h"
#include "os/PlatformChecks.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using testkit::LoopDevice;
using testkit::TempDir;

namespace {

const os::DriveOpenerCommand kStraight{{}, TARNVIK_DRIVE_OPENER};

// A launcher script in dir that runs body (sh) instead of pkexec.
std::string make_launcher(const TempDir& dir, const std::string& name, const std::string& body) {
    const auto path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
}

const os::DriveRefusal* refusal_of(const os::DriveAccessOutcome& outcome, const std::string& path) {
    for (const auto& r : outcome.refused)
        if (r.path == path) return &r;
    return nullptr;
}

}  // namespace

TEST(DriveOpener, RefusesWhatIsNotABlockDevice) {
    TempDir dir;
    testkit::write_file_bytes(dir / "disk.img", std::vector<std::uint8_t>(4096, 0x5A));
    const std::string image = (dir / "disk.img").string();
    struct Case {
        std::string path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"/dev/null", "not a block device"},          // a character device
        {image, "not a device under /dev"},           // a regular file a root opener must not read
        {"/dev/tarnvik-no-such-drive", "No such file or directory"},
        {"relative/path", "not an absolute path"},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(c.path);
    const auto outcome = os::open_drives_with_helper(kStraight, paths);
    ASSERT_EQ(outcome.status, os::DriveAccessStatus::Granted) << outcome.message;
    EXPECT_TRUE(outcome.granted.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto* r = refusal_of(outcome, c.path);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->reason, c.reason);
        EXPECT_FALSE(os::holds_drive_descriptor(c.path));
    }
}

TEST(DriveOpener, AnswersOnlyOnItsSocket) {
    // Started by hand, with a terminal or a file as standard output, it opens nothing.
    TempDir dir;
    const auto r = testkit::run_command(testkit::shell_quote(TARNVIK_DRIVE_OPENER) + " /dev/null > " +
                                        testkit::shell_quote((dir / "out").string()));
    EXPECT_EQ(r.exit_code, 3) << r.output;
    EXPECT_NE(r.output.find("standard output is not the socket"), std::string::npos) << r.output;
    EXPECT_EQ(testkit::run_command(testkit::shell_quote(TARNVIK_DRIVE_OPENER)).exit_code, 2);
}

TEST(DriveOpener, LaunchersThatDoNotRunTheOpener) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string body;  // the launcher's script; it gets the opener and the paths as arguments
        os::DriveAccessStatus status;
        std::string message;  // Failed: the message, or a part of it
        std::string refusal;  // Granted: why /dev/loop-x was not given
    };
    const std::vector<Case> cases = {
        {"dismissed", "exit 126", os::DriveAccessStatus::Cancelled, "", ""},
        {"refused", "echo 'Error executing command as another user: Not authorized' >&2; exit 127",
         os::DriveAccessStatus::Failed, "Error executing command as another user: Not authorized", ""},
        {"refused-silently", "exit 127", os::DriveAccessStatus::Failed, "Authorisation was not obtained.", ""},
        {"crashed", "echo 'opener broke' >&2; exit 9", os::DriveAccessStatus::Failed,
         "The drive opener ended with code 9: opener broke", ""},
        {"killed", "kill -KILL $$", os::DriveAccessStatus::Failed, "stopped by signal 9", ""},
        // An "ok" must carry a descriptor, and an answer must name a drive asked for.
        {"no-descriptor", "printf '0 ok'", os::DriveAccessStatus::Granted, "", "the drive opener's answer was damaged"},
        {"garbage", "printf 'hello'", os::DriveAccessStatus::Granted, "", "the drive opener's answer was damaged"},
        {"silent", "exit 0", os::DriveAccessStatus::Granted, "", "the drive opener gave no answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const os::DriveOpenerCommand command{{make_launcher(dir, c.name, c.body)}, TARNVIK_DRIVE_OPENER};
        const auto outcome = os::open_drives_with_helper(command, {"/dev/loop-x"});
        EXPECT_EQ(outcome.status, c.status) << outcome.message;
        EXPECT_TRUE(outcome.granted.empty());
        if (c.status == os::DriveAccessStatus::Failed) {
            EXPECT_NE(outcome.message.find(c.message), std::string::npos) << outcome.message;
        }
        if (!c.refusal.empty()) {
            const auto* r = refusal_of(outcome, "/dev/loop-x");
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->reason, c.refusal);
        }
        EXPECT_FALSE(os::holds_drive_descriptor("/dev/loop-x"));
    }
    const auto missing = os::open_drives_with_helper({{(dir / "no-such-launcher").string()}, TARNVIK_DRIVE_OPENER},
                                                     {"/dev/loop-x"});
    EXPECT_EQ(missing.status, os::DriveAccessStatus::Failed);
    EXPECT_NE(missing.message.find("Cannot start"), std::string::npos) << missing.message;
}

TEST(DriveOpener, HandsOverALoopDeviceThatAnUnprivilegedProcessThenReads) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TempDir dir;
    const auto bytes = testkit::pseudo_random_bytes(2 << 20, 41);
    testkit::write_file_bytes(dir / "card.img", bytes);
    std::string error;
    auto loop = LoopDevice::attach(dir / "card.img", error);
    ASSERT_TRUE(loop) << error;
    auto other = LoopDevice::attach(dir / "card.img", error);
    ASSERT_TRUE(other) << error;

    const auto outcome = os::open_drives_with_helper(kStraight, {loop->node()});
    ASSERT_EQ(outcome.status, os::DriveAccessStatus::Granted) << outcome.message;
    ASSERT_EQ(outcome.granted, std::vector<std::string>{loop->node()});
    EXPECT_TRUE(outcome.refused.empty());
    ASSERT_TRUE(os::holds_drive_descriptor(loop->node()));
    // Read-only, both of them: a write through the handed descriptor fails.
    for (bool direct : {false, true}) {
        const int fd = os::duplicate_drive_descriptor(loop->node(), direct);
        ASSERT_GE(fd, 0) << direct;
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
        EXPECT_EQ(::pwrite(fd, bytes.data(), 512, 0), -1);
        ::close(fd);
    }

    // A child that gives up root cannot open the node, yet reads the drive through the
    // descriptor held for it; the other loop device, never handed over, stays closed to it.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(10);
        if (::open(loop->node().c_str(), O_RDONLY) >= 0 || errno != EACCES) ::_exit(11);
        if (!os::process_can_read_drive(loop->node()) || os::process_can_read_drive(other->node())) ::_exit(12);
        if (os::open_raw_device(other->node())) ::_exit(13);
        auto device = os::open_raw_device(loop->node());
        if (!device || device->geometry().size_bytes != bytes.size()) ::_exit(14);
        dal::RawDeviceBlockSource source(std::move(device));
        std::vector<std::uint8_t> buffer(1 << 20);
        for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{1} << 20}) {
            const auto r = source.read(at, buffer);
            if (!r.complete(buffer.size()) ||
                !std::equal(buffer.begin(), buffer.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)))
                ::_exit(15);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 dropping root, 11 the node opened, 12 the check, 13 the other drive "
                                         "opened, 14 not opened, 15 other bytes";

}

TEST(DriveOpener, ADescriptorIsForgottenWhenItsNodeNamesAnotherDevice) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TempDir dir;
    testkit::write_file_bytes(dir / "a.img", std::vector<std::uint8_t>(1 << 20, 1));
    std::string error;
    auto a = LoopDevice::attach(dir / "a.img", error);
    ASSERT_TRUE(a) << error;
    auto b = LoopDevice::attach(dir / "a.img", error);
    ASSERT_TRUE(b) << error;
    struct stat sa {}, sb{};
    ASSERT_EQ(::stat(a->node().c_str(), &sa), 0);
    ASSERT_EQ(::stat(b->node().c_str(), &sb), 0);
    // A node of our own that first names a, then (as after a replug) b.
    const std::string node = "/dev/tarnvik-test-drive-" + std::to_string(::getpid());
    ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0600, sa.st_rdev), 0) << std::strerror(errno);
    const auto outcome = os::open_drives_with_helper(kStraight, {node});
    ASSERT_EQ(outcome.granted, std::vector<std::string>{node}) << outcome.message;
    const int fd = os::duplicate_drive_descriptor(node);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    ::unlink(node.c_str());
    ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0600, sb.st_rdev), 0) << std::strerror(errno);
    EXPECT_EQ(os::duplicate_drive_descriptor(node), -1);
    EXPECT_FALSE(os::holds_drive_descriptor(node));
    ::unlink(node.c_str());
}
