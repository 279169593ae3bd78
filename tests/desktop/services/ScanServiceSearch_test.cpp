// The scan service's search for lost files (the wizard's third choice): a FAT32 volume formatted
// again comes back as a rebuilt volume with its folders and files, delivered on the interface's
// thread after the sweep's progress; and a search stopped while it reads ends as cancelled.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "dal/RawDeviceBlockSource.h"
#include "desktop/services/ScanServiceInProcess.h"
#include "tests/desktop/services/GatedBlockSource.h"
#include "tests/desktop/services/ScanLog.h"
#include "tests/desktop/services/SignalWait.h"
#include "tests/support/FatImageBuilder.h"
#include "tests/support/ReadBack.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using desktop::IScanService;
using desktop::ScanServiceInProcess;
using testkit::ScanLog;

TEST(ScanServiceSearch, RebuildsAVolumeFormattedAgain) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat");
    testkit::TempDir dir;
    const auto image = dir / "formatted.img";
    testkit::FatVolumeOptions options;
    options.image_bytes = 40ull << 20;
    testkit::FatImageBuilder b(options);
    for (int i = 0; i < 6; ++i)
        b.write("/DCIM/100CANON/IMG_" + std::to_string(1000 + i) + ".JPG",
                testkit::pseudo_random_bytes(7000 + 311 * i, 60 + i));
    b.write("/Documents/letter.txt", testkit::pseudo_random_bytes(1800, 90));
    ASSERT_TRUE(b.build(image));
    // Formatted again with another cluster size: the new, empty tree is what the quick scan sees.
    ASSERT_TRUE(
        testkit::run_or_fail("mkfs.vfat -F 32 -s 2 " + testkit::shell_quote(image.string()) + " >/dev/null 2>&1"));

    ScanServiceInProcess service;
    ScanLog log(service);
    QSignalSpy finished(&service, &IScanService::quickScanFinished);
    service.startSearchScan(image.string());
    ASSERT_TRUE(testkit::wait_for_count(finished, 1));
    const auto states = log.states();
    EXPECT_EQ(states, (std::vector<std::string>{"Scanning", "Completed"}));
    EXPECT_EQ(log.events.back(), "quick");
    EXPECT_EQ(log.off_thread, 0);

    const auto& results = *log.quick;
    int rebuilt = -1;
    for (std::size_t i = 0; i < results.volumes.size(); ++i)
        if (results.volumes[i].rebuilt) rebuilt = static_cast<int>(i);
    ASSERT_GE(rebuilt, 0);
    EXPECT_EQ(results.volumes[static_cast<std::size_t>(rebuilt)].title, "Lost FAT32 volume at 0");

    // Each file under its own name with its folders below the root (the root that named the top
    // folders went with the format), its bytes as written.
    dal::RawDeviceBlockSource source(os::open_raw_device(image.string()));
    for (const auto& [path, bytes] : b.live_files()) {
        const auto tail = path.substr(path.find('/', 1));
        bool found = false;
        for (const auto& e : results.entries) {
            if (e.volume != rebuilt || e.directory || e.path.size() < tail.size() ||
                e.path.compare(e.path.size() - tail.size(), tail.size(), tail) != 0)
                continue;
            found = found || testkit::read_back(source, e) == bytes;
        }
        EXPECT_TRUE(found) << path;
    }
}

TEST(ScanServiceSearch, CancelledWhileReadingEndsCancelled) {
    auto source = std::make_shared<testkit::GatedBlockSource>(64ull << 20);
    ScanServiceInProcess service;
    ScanLog log(service);
    QSignalSpy finished(&service, &IScanService::quickScanFinished);
    service.startSearchScanOnSource(source);
    source->wait_for_reader();
    service.cancel();
    source->open();
    ASSERT_TRUE(testkit::wait_for_count(finished, 1));
    EXPECT_EQ(log.states(), (std::vector<std::string>{"Scanning", "Cancelled"}));
    EXPECT_EQ(log.off_thread, 0);
    EXPECT_TRUE(log.quick->entries.empty());
}
