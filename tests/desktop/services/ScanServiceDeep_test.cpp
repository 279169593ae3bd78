// The scan service's deep scan: the labels of its 200 ms poll, pause, resume and cancel, and
// carved files delivered on the user-interface thread in carving order. Also the device-open
// failure, and what ends a scan early: another scan, and destroying the service.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "desktop/services/ScanServiceInProcess.h"
#include "tests/deep/DeepScanFixtures.h"
#include "tests/desktop/services/GatedBlockSource.h"
#include "tests/desktop/services/ScanLog.h"
#include "tests/desktop/services/SignalWait.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using desktop::IScanService;
using desktop::ScanServiceInProcess;
using testkit::GatedBlockSource;
using testkit::ScanLog;
using testkit::wait_for_count;

namespace {

// Comes to 67,108,864 bytes. The test that cancels while paused also uses it as the upper bound
// for bytes_swept, so the source and that check have to share this value.
constexpr std::uint64_t kGatedSize = 64ULL << 20;

#ifdef _WIN32
const char* const kOpenFailure =
    "Could not open the device for scanning. If this keeps happening, try running tvdesktop as Administrator.";
#else
const char* const kOpenFailure =
    "Could not open the device for scanning. If Tarnvik may not read drives yet, use \"Grant access to drives\" on the dashboard.";
#endif

}  // namespace

TEST(ScanServiceOpen, UnopenablePathEmitsOnlyFailed) {
    // Both members have the same signature, so the braces deduce to one pointer type and one body
    // tests both starts. Service, log and spy are made anew each turn, so events of the quick turn
    // can't count for the deep one.
    for (auto start : {&IScanService::startQuickScan, &IScanService::startDeepScan}) {
        ScanServiceInProcess service;
        ScanLog log(service);
        QSignalSpy failed(&service, &IScanService::failed);
        (service.*start)("/nonexistent/tarnvik-drive.img");
        ASSERT_TRUE(wait_for_count(failed, 1));
        // Runs whatever is still queued behind the failure, so a late state or finish signal would
        // land in the log before the exact comparison.
        QCoreApplication::processEvents();
        EXPECT_EQ(log.events, std::vector<std::string>{std::string("failed:") + kOpenFailure});
        EXPECT_EQ(service.currentSource(), nullptr);
    }
}

TEST(ScanServiceDeep, SmallImageCompletesWithItsFilesInCarvingOrder) {
    testkit::TempDir dir;
    const auto image = dir / "small.img";
    testkit::deep::Bytes bytes(1 << 20, 0);
    // Only the first offset is a multiple of 512: 300000 leaves 480 and 700001 leaves 97, so files
    // off the sector grid have to be found too. At 5000 bytes each they don't overlap, and the
    // last ends at 705001, inside the 1048576-byte image.
    const std::uint64_t offsets[] = {4096, 300000, 700001};
    for (std::uint64_t at : offsets) testkit::deep::plant(bytes, at, testkit::deep::jpeg_bytes(5000));
    testkit::write_file_bytes(image, bytes);

    ScanServiceInProcess service;
    ScanLog log(service);
    QSignalSpy finished(&service, &IScanService::deepScanFinished);
    QSignalSpy states(&service, &IScanService::stateChanged);
    service.startDeepScan(image.string());
    ASSERT_TRUE(wait_for_count(finished, 1));
    ASSERT_NE(service.currentSource(), nullptr);
    EXPECT_EQ(service.currentSource()->geometry().size_bytes, bytes.size());

    ASSERT_GE(log.events.size(), 3u);
    EXPECT_EQ(log.events.front(), "state:Scanning");
    EXPECT_EQ(log.events[log.events.size() - 2], "state:Completed");
    EXPECT_EQ(log.events.back(), "deep");
    const auto labels = log.states();
    // The number of ticks depends on timing, so only their content is checked: with {Scanning,
    // Scanning, Completed}, i takes 0 and 1. Writing i + 1 < size() keeps an empty list from
    // wrapping round.
    for (std::size_t i = 0; i + 1 < labels.size(); ++i) EXPECT_EQ(labels[i], "Scanning") << i;
    EXPECT_EQ(log.deep->status, scan::DeepScanStatus::Completed);
    EXPECT_EQ(log.off_thread, 0);

    ASSERT_EQ(log.files.size(), 3u);
    EXPECT_EQ(log.files, log.deep->carved);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log.files[i].offset, offsets[i]);
        EXPECT_EQ(log.files[i].length, 5000u);
    }
    // The timer has stopped: no tick follows the final label.
    EXPECT_FALSE(states.wait(700));
}

// Takes the first argument of emission i. The index must exist: callers passing count() - 1 first
// wait for one emission, since an empty spy would give -1.
scan::ScanState stateAt(const QSignalSpy& states, qsizetype i) { return states.at(i).at(0).value<scan::ScanState>(); }

TEST(ScanServiceDeep, PauseAndResumeShowOnTheNextTick) {
    auto source = std::make_shared<GatedBlockSource>(kGatedSize);
    ScanServiceInProcess service;
    QSignalSpy states(&service, &IScanService::stateChanged);
    QSignalSpy finished(&service, &IScanService::deepScanFinished);
    service.startDeepScanOnSource(source);
    ASSERT_TRUE(wait_for_count(states, 1));
    EXPECT_EQ(stateAt(states, 0), scan::ScanState::Scanning);

    service.pause();
    // Looks at the newest label rather than at a count, because a further Scanning tick may come
    // in before the pause shows. The lambda reads count() again on each poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stateAt(states, states.count() - 1) == scan::ScanState::Paused; }, 5000));
    service.resume();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return stateAt(states, states.count() - 1) == scan::ScanState::Scanning; }, 5000));

    // Cancel goes before open(): the sweep is held at the gate, and letting it go first would give
    // it the chance to finish as Completed.
    service.cancel();
    source->open();
    ASSERT_TRUE(wait_for_count(finished, 1));
    EXPECT_EQ(stateAt(states, states.count() - 1), scan::ScanState::Cancelled);
    EXPECT_EQ(finished.at(0).at(0).value<operations::DeepScanOutcome>().scan.status, scan::DeepScanStatus::Cancelled);
}

TEST(ScanServiceDeep, CancelWhilePausedEndsCancelled) {
    auto source = std::make_shared<GatedBlockSource>(kGatedSize);
    ScanServiceInProcess service;
    ScanLog log(service);
    QSignalSpy states(&service, &IScanService::stateChanged);
    QSignalSpy finished(&service, &IScanService::deepScanFinished);
    service.startDeepScanOnSource(source);
    ASSERT_TRUE(wait_for_count(states, 1));
    service.pause();
    ASSERT_TRUE(wait_for_count(states, 2));
    service.cancel();
    source->open();
    ASSERT_TRUE(wait_for_count(finished, 1));

    const auto labels = log.states();
    EXPECT_EQ(labels.front(), "Scanning");
    EXPECT_EQ(labels.back(), "Cancelled");
    // Skips the first and last labels, checked above: with {Scanning, Paused, Paused, Cancelled},
    // i takes 1 and 2. A Scanning among them would mean that the pause had not held until the
    // cancel.
    for (std::size_t i = 1; i + 1 < labels.size(); ++i) EXPECT_EQ(labels[i], "Paused") << i;
    EXPECT_EQ(log.events.back(), "deep");
    EXPECT_EQ(log.deep->status, scan::DeepScanStatus::Cancelled);
    // Shows that the sweep stopped short, not just that a full one was labelled Cancelled.
    EXPECT_LT(log.deep->bytes_swept, kGatedSize);
}

// Ending a scan (by destroying the service, or by starting another scan) returns at once: the
// ended scan's task holds the source until it is done, and nothing of it is delivered.
TEST(ScanServiceEnd, DestroyingTheServiceLeavesTheScanToEndOnItsOwn) {
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "deep" : "quick");
        auto source = std::make_shared<GatedBlockSource>(kGatedSize);
        auto service = std::make_unique<ScanServiceInProcess>();
        int delivered = 0;
        QObject::connect(service.get(), &IScanService::quickScanFinished, [&] { ++delivered; });
        QObject::connect(service.get(), &IScanService::deepScanFinished, [&] { ++delivered; });
        if (deep) service->startDeepScanOnSource(source);
        else service->startQuickScanOnSource(source);
        // Without this wait the service could be gone before the scan had begun a read, and the
        // check on reads_waiting() would have nothing to see.
        source->wait_for_reader();
        service.reset();  // with the scan's read still held at the gate
        EXPECT_GT(source->reads_waiting(), 0);
        const auto held = testkit::open_and_let_go(source);
        // expired() turns true when the last owner lets go of the source, which marks the end of
        // the scan's task. qWaitFor runs the event loop meanwhile, so a result still sent would be
        // delivered and counted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.expired(); }, 60000));
        QCoreApplication::processEvents();
        EXPECT_EQ(delivered, 0);
    }
}

TEST(ScanServiceEnd, StartingAnotherScanEndsTheRunningOne) {
    auto first = std::make_shared<GatedBlockSource>(kGatedSize);
    auto second = std::make_shared<testkit::MemoryBlockSource>(std::vector<std::uint8_t>(1 << 20, 0));
    ScanServiceInProcess service;
    ScanLog log(service);
    QSignalSpy quick(&service, &IScanService::quickScanFinished);
    service.startQuickScanOnSource(first);
    first->wait_for_reader();
    service.startQuickScanOnSource(second);  // returns at once; the first ends on its own
    first->open();
    ASSERT_TRUE(wait_for_count(quick, 1));
    EXPECT_EQ(service.currentSource(), second);
    QCoreApplication::processEvents();
    // Two starts, yet one pair of labels: a state signal from the first scan would add an entry
    // here, such as a second Scanning or a Cancelled.
    EXPECT_EQ(log.states(), (std::vector<std::string>{"Scanning", "Completed"}));
    EXPECT_EQ(quick.count(), 1);
}

TEST(ScanServiceEnd, OpeningAnotherDriveEndsTheDeepScanOfTheFirst) {
    testkit::TempDir dir;
    testkit::deep::Bytes bytes(4 << 20, 0);
    // 4194304 / 65536 gives 64 planted files, so the deep scan has plenty to report if it is not
    // ended.
    for (std::uint64_t at = 0; at < bytes.size(); at += 65536)
        testkit::deep::plant(bytes, at, testkit::deep::jpeg_bytes(5000));
    testkit::write_file_bytes(dir / "first.img", bytes);
    testkit::write_file_bytes(dir / "second.img", std::vector<std::uint8_t>(1 << 20, 0));

    ScanServiceInProcess service;
    ScanLog log(service);
    QSignalSpy quick(&service, &IScanService::quickScanFinished);
    service.startDeepScan((dir / "first.img").string());
    service.startQuickScan((dir / "second.img").string());
    ASSERT_TRUE(wait_for_count(quick, 1));
    QCoreApplication::processEvents();
    // The deep scan of the first drive had reported nothing when the quick scan replaced it.
    EXPECT_EQ(log.events, (std::vector<std::string>{"state:Scanning", "state:Completed", "quick"}));
    EXPECT_EQ(service.currentSource()->geometry().size_bytes, 1u << 20);
}
