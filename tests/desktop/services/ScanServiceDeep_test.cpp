// The scan service's deep scan: the labels of its 200 ms poll, pause, resume and cancel, and
// carved files delivered on the user-interface thread in carving order. Also the device-open
// failure, and what ends a scan early: another scan, and destroying the service.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "desktop/services/ScanServiceInProcess.h"
#include "tests/deep/DeepScanFixtures.h"
#include "tests/desktop/services/GatedBlockSource.h"
#include "tests/desktop/services/ScanLog.h"
#include "tests/desktop/services/SignalWait.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using desktop::IScanService;
using desktop::ScanServiceInProcess;
using testkit::GatedBlockSource;
using testkit::ScanLog;
using testkit::wait_for_count;

namespace {

constexpr std::uint64_t kGatedSize = 64ULL << 20;

const char* const kOpenFailure =
    "Could not open the device for scanning. If this keeps happening, try running tvdesktop as Administrator.";

}  // namespace

TEST(ScanServiceOpen, UnopenablePathEmitsOnlyFailed) {
    for (auto start : {&IScanService::startQuickScan, &IScanService::startDeepScan}) {
        ScanServiceInProcess service;
        ScanLog log(service);
        (service.*start)("/nonexistent/tarnvik-drive.img");
        QCoreApplication::processEvents();
        EXPECT_EQ(log.events, std::vector<std::string>{std::string("failed:") + kOpenFailure});
        EXPECT_EQ(service.currentSource(), nullptr);
    }
}

TEST(ScanServiceDeep, SmallImageCompletesWithItsFilesInCarvingOrder) {
    testkit::TempDir dir;
    const auto image = dir / "small.img";
    testkit::deep::Bytes bytes(1 << 20, 0);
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

TEST(ScanServiceDeep, PauseAndResumeShowOnTheNextTick) {
    GatedBlockSource source(kGatedSize);
    ScanServiceInProcess service;
    QSignalSpy states(&service, &IScanService::stateChanged);
    QSignalSpy finished(&service, &IScanService::deepScanFinished);
    service.startDeepScanOnSource(source);
    ASSERT_EQ(states.count(), 1);
    EXPECT_EQ(states.at(0).at(0).toString(), "Scanning");

    service.pause();
    ASSERT_TRUE(wait_for_count(states, 2));
    EXPECT_EQ(states.at(1).at(0).toString(), "Paused");
    service.resume();
    ASSERT_TRUE(wait_for_count(states, 3));
    EXPECT_EQ(states.at(2).at(0).toString(), "Scanning");

    service.cancel();
    source.open();
    ASSERT_TRUE(wait_for_count(finished, 1));
    EXPECT_EQ(states.last().at(0).toString(), "Cancelled");
    EXPECT_EQ(finished.at(0).at(0).value<scan::DeepScanResult>().status, scan::DeepScanStatus::Cancelled);
}

TEST(ScanServiceDeep, CancelWhilePausedEndsCancelled) {
    GatedBlockSource source(kGatedSize);
    ScanServiceInProcess service;
    ScanLog log(service);
    QSignalSpy states(&service, &IScanService::stateChanged);
    QSignalSpy finished(&service, &IScanService::deepScanFinished);
    service.startDeepScanOnSource(source);
    service.pause();
    ASSERT_TRUE(wait_for_count(states, 2));
    service.cancel();
    source.open();
    ASSERT_TRUE(wait_for_count(finished, 1));

    const auto labels = log.states();
    EXPECT_EQ(labels.front(), "Scanning");
    EXPECT_EQ(labels.back(), "Cancelled");
    for (std::size_t i = 1; i + 1 < labels.size(); ++i) EXPECT_EQ(labels[i], "Paused") << i;
    EXPECT_EQ(log.events.back(), "deep");
    EXPECT_EQ(log.deep->status, scan::DeepScanStatus::Cancelled);
    EXPECT_LT(log.deep->bytes_swept, kGatedSize);
}

// Ending a quick scan (by destroying the service, or by starting another scan) waits for the
// task that joins its worker: the worker is never joined twice, and nothing of the ended scan
// is delivered.
TEST(ScanServiceEnd, DestroyingTheServiceWaitsForTheQuickScan) {
    GatedBlockSource source(kGatedSize);
    auto service = std::make_unique<ScanServiceInProcess>();
    int delivered = 0;
    QObject::connect(service.get(), &IScanService::quickScanFinished, [&] { ++delivered; });
    service->startQuickScanOnSource(source);
    source.wait_for_reader();
    std::thread opener = source.open_soon();
    service.reset();
    opener.join();
    EXPECT_EQ(source.reads_waiting(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

TEST(ScanServiceEnd, StartingAnotherScanEndsTheRunningOne) {
    GatedBlockSource first(kGatedSize);
    testkit::MemoryBlockSource second(std::vector<std::uint8_t>(1 << 20, 0));
    ScanServiceInProcess service;
    ScanLog log(service);
    QSignalSpy quick(&service, &IScanService::quickScanFinished);
    service.startQuickScanOnSource(first);
    first.wait_for_reader();
    std::thread opener = first.open_soon();
    service.startQuickScanOnSource(second);  // waits for the first scan to end
    opener.join();
    EXPECT_EQ(service.currentSource(), &second);
    ASSERT_TRUE(wait_for_count(quick, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.states(), (std::vector<std::string>{"Scanning", "Scanning", "Completed"}));
    EXPECT_EQ(quick.count(), 1);
}

TEST(ScanServiceEnd, OpeningAnotherDriveEndsTheDeepScanOfTheFirst) {
    testkit::TempDir dir;
    testkit::deep::Bytes bytes(4 << 20, 0);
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
    EXPECT_EQ(log.events, (std::vector<std::string>{"state:Scanning", "state:Scanning", "state:Completed", "quick"}));
    EXPECT_EQ(service.currentSource()->geometry().size_bytes, 1u << 20);
}
