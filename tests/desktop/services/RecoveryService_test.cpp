// The recovery service: the confirmation of a write, progress of a recovery rising to 100 before
// its finished signal, recoveries running side by side, and a recovery that outlives its service.
#include <gtest/gtest.h>

#include <map>

#include <QSignalSpy>
#include <QTest>

#include "common/Utf8Path.h"
#include "desktop/services/RecoveryServiceInProcess.h"
#include "tests/desktop/services/GatedBlockSource.h"
#include "tests/desktop/services/SignalWait.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using desktop::IRecoveryService;
using desktop::RecoveryServiceInProcess;
using safety::OperationStatus;

namespace {

// An entry whose content is one contiguous run of the source. Size 0 leaves the extents empty
// instead of adding a run of length zero.
scan::ScanEntry entry_at(std::uint64_t offset, std::uint64_t size) {
    scan::ScanEntry e;
    e.name = "file.bin";
    e.size = size;
    if (size) e.extents = {{offset, size, false}};
    return e;
}

// Per target: the progress values and the finished results, in arrival order, plus whether a
// progress value came after that target's finished signal.
struct RecoveryLog {
    // Reading these maps with operator[] inserts an empty list for a target that never reported,
    // so a check on the number of targets has to come before such lookups.
    std::map<std::string, std::vector<int>> progress;
    std::map<std::string, std::vector<recover::RecoverResult>> finished;
    int progress_after_finish = 0;

    // The slots capture this, so the log must stay at its address while the service can emit. With
    // the service as context object they run in its thread, which lets the test read the maps
    // without a lock.
    explicit RecoveryLog(IRecoveryService& service) {
        QObject::connect(&service, &IRecoveryService::recoveryProgress, &service, [this](const QString& t, int p) {
            // Uses count, not operator[], so that looking for a finished signal does not itself
            // create an entry that would make later values seem late.
            if (finished.count(t.toStdString())) ++progress_after_finish;
            progress[t.toStdString()].push_back(p);
        });
        QObject::connect(&service, &IRecoveryService::recoveryFinished, &service,
                         [this](const QString& t, const recover::RecoverResult& r) {
                             finished[t.toStdString()].push_back(r);
                         });
    }
};

// Equal neighbours are allowed: 0, 40, 40, 100 passes, while 0, 50, 40 fails at index 2. The
// assertion on an empty list leaves this helper before back() is called, but the calling test goes
// on.
void expect_rising_to_100(const std::vector<int>& values, const std::string& what) {
    ASSERT_FALSE(values.empty()) << what;
    for (std::size_t i = 1; i < values.size(); ++i) EXPECT_LE(values[i - 1], values[i]) << what << " at " << i;
    EXPECT_EQ(values.back(), 100) << what;
}

}  // namespace

TEST(RecoveryService, EmptyTargetIsDenied) {
    auto source = std::make_shared<testkit::MemoryBlockSource>(std::vector<std::uint8_t>(4096, 7));
    RecoveryServiceInProcess service;
    QSignalSpy finished(&service, &IRecoveryService::recoveryFinished);
    // The denial is not a return value: it arrives through the finished signal like any other
    // outcome, with the empty target as its first argument.
    service.recoverFile(source, entry_at(0, 100), "");
    ASSERT_TRUE(testkit::wait_for_count(finished, 1));
    EXPECT_EQ(finished.at(0).at(0).toString(), "");
    const auto result = finished.at(0).at(1).value<recover::RecoverResult>();
    EXPECT_EQ(result.status(), OperationStatus::Denied);
    EXPECT_EQ(result.message, "Recovery denied: no valid confirmation token.");
}

TEST(RecoveryService, ProgressRisesTo100BeforeFinished) {
    testkit::TempDir dir;
    const std::uint64_t size = 5ULL << 20;
    // The file covers bytes 4096 up to 4096 + 5 MiB, leaving 4096 bytes of other data on each
    // side. As the content is pseudo-random, a copy that starts at the wrong offset fails the
    // comparison below.
    const auto bytes = testkit::pseudo_random_bytes(size + 8192, 9);
    auto source = std::make_shared<testkit::MemoryBlockSource>(bytes);
    const std::string target = (dir / "five.bin").string();
    RecoveryServiceInProcess service;
    RecoveryLog log(service);
    QSignalSpy finished(&service, &IRecoveryService::recoveryFinished);
    service.recoverFile(source, entry_at(4096, size), target);
    ASSERT_TRUE(testkit::wait_for_count(finished, 1));

    expect_rising_to_100(log.progress[target], target);
    EXPECT_EQ(log.progress_after_finish, 0);
    ASSERT_EQ(log.finished[target].size(), 1u);
    EXPECT_EQ(log.finished[target][0].status(), OperationStatus::Success);
    EXPECT_EQ(log.finished[target][0].bytes_written, size);
    EXPECT_TRUE(testkit::read_file_bytes(target) ==
                std::vector<std::uint8_t>(bytes.begin() + 4096, bytes.begin() + 4096 + size));
}

TEST(RecoveryService, EmptyFileReportsNoProgressAboveZero) {
    testkit::TempDir dir;
    auto source = std::make_shared<testkit::MemoryBlockSource>(std::vector<std::uint8_t>(4096, 1));
    const std::string target = (dir / "empty.bin").string();
    RecoveryServiceInProcess service;
    RecoveryLog log(service);
    QSignalSpy finished(&service, &IRecoveryService::recoveryFinished);
    service.recoverFile(source, entry_at(0, 0), target);
    ASSERT_TRUE(testkit::wait_for_count(finished, 1));
    // Delivers whatever is still queued after the finished signal, so that a late progress value
    // is in the log before it is checked.
    QCoreApplication::processEvents();
    // No progress at all passes as well; only a value other than 0 fails.
    for (int p : log.progress[target]) EXPECT_EQ(p, 0);
    ASSERT_EQ(log.finished[target].size(), 1u);
    EXPECT_EQ(log.finished[target][0].status(), OperationStatus::Success);
    // Also proves that the empty file was created: file_size throws when the path does not exist.
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

TEST(RecoveryService, TwoRecoveriesReportIndependently) {
    testkit::TempDir dir;
    const auto bytes = testkit::pseudo_random_bytes(6 << 20, 3);
    auto source = std::make_shared<testkit::MemoryBlockSource>(bytes);
    const std::string a = (dir / "a.bin").string(), b = (dir / "b.bin").string();
    RecoveryServiceInProcess service;
    RecoveryLog log(service);
    QSignalSpy finished(&service, &IRecoveryService::recoveryFinished);
    // Both recoveries share one source and are started without waiting in between. Their ranges
    // adjoin, 0 to 3 MiB and 3 to 5 MiB, and differ in length, so results or contents swapped
    // between the targets would show in the sizes and the bytes.
    service.recoverFile(source, entry_at(0, 3 << 20), a);
    service.recoverFile(source, entry_at(3 << 20, 2 << 20), b);
    ASSERT_TRUE(testkit::wait_for_count(finished, 2));

    // Has to precede the lookups by target, which would add a missing key and make the count 2
    // regardless.
    EXPECT_EQ(log.progress.size(), 2u);
    expect_rising_to_100(log.progress[a], a);
    expect_rising_to_100(log.progress[b], b);
    EXPECT_EQ(log.progress_after_finish, 0);
    ASSERT_EQ(log.finished[a].size(), 1u);
    ASSERT_EQ(log.finished[b].size(), 1u);
    EXPECT_EQ(log.finished[a][0].bytes_written, 3u << 20);
    EXPECT_EQ(log.finished[b][0].bytes_written, 2u << 20);
    EXPECT_TRUE(testkit::read_file_bytes(a) == std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + (3 << 20)));
    EXPECT_TRUE(testkit::read_file_bytes(b) ==
                std::vector<std::uint8_t>(bytes.begin() + (3 << 20), bytes.begin() + (5 << 20)));
}

// Into a folder a taken name is never replaced: the next free numbered name is written, and the
// signals carry the requested path with the one written.
TEST(RecoveryService, RecoveryIntoAFolderTakesTheNextFreeName) {
    testkit::TempDir dir;
    const auto bytes = testkit::pseudo_random_bytes(8192, 5);
    auto source = std::make_shared<testkit::MemoryBlockSource>(bytes);
    // With both the plain name and the one numbered 1 taken, the first free name is
    // jpeg_512_2.jpg.
    testkit::write_file_bytes(dir / "jpeg_512.jpg", {'o', 'l', 'd'});
    testkit::write_file_bytes(dir / "jpeg_512_1.jpg", {'o', 'l', 'd'});
    RecoveryServiceInProcess service;
    QSignalSpy finished(&service, &IRecoveryService::recoveryFinished);
    service.recoverFileIntoFolder(source, entry_at(512, 1000), dir.path().string(), "jpeg_512.jpg");
    ASSERT_TRUE(testkit::wait_for_count(finished, 1));
    // Paths compared as paths: the service gives Qt's form ("C:/..." on Windows).
    EXPECT_EQ(utf8_path(finished.at(0).at(0).toString().toStdString()), dir / "jpeg_512.jpg");
    EXPECT_EQ(finished.at(0).at(1).value<recover::RecoverResult>().status(), OperationStatus::Success);
    EXPECT_EQ(utf8_path(finished.at(0).at(2).toString().toStdString()), dir / "jpeg_512_2.jpg");
    EXPECT_EQ(testkit::read_file_bytes(dir / "jpeg_512.jpg"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    // The entry starts at 512 and is 1000 bytes long, hence the range 512 to 1512.
    EXPECT_TRUE(testkit::read_file_bytes(dir / "jpeg_512_2.jpg") ==
                std::vector<std::uint8_t>(bytes.begin() + 512, bytes.begin() + 1512));
}

// The service may go while its recoveries run: each finishes its file on its own, holding the
// source until then, and nothing is reported afterwards.
TEST(RecoveryService, ARecoveryFinishesAfterItsServiceIsGone) {
    testkit::TempDir dir;
    auto source = std::make_shared<testkit::GatedBlockSource>(1 << 20);
    auto service = std::make_unique<RecoveryServiceInProcess>();
    int delivered = 0;
    QObject::connect(service.get(), &IRecoveryService::recoveryFinished, [&] { ++delivered; });
    service->recoverFile(source, entry_at(0, 4096), (dir / "a.bin").string());
    // Makes sure the recovery has reached its first read before the service goes; without this the
    // service could be destroyed before the work had begun.
    source->wait_for_reader();
    service.reset();  // returns with the read still held at the gate
    // The gate is still closed here, so a destructor that waited for the recovery would never have
    // returned.
    EXPECT_GT(source->reads_waiting(), 0);
    // The test's own pointer has to be dropped too, or the weak pointer could never expire. After
    // that, its expiry means that the recovery has released the source.
    const auto held = testkit::open_and_let_go(source);
    // Waits by running the event loop, so a finished signal still on its way would be delivered
    // and counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.expired(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(std::filesystem::file_size(dir / "a.bin"), 4096u);
}
