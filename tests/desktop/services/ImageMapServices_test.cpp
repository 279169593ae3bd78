// The desktop's services on an image cloned from a drive that fails in four places (nbdkit's
// ddrescue filter through FUSE, cloned by the command line): opened the way the window opens
// images, with the map of their rescue, the quick scan grades the 8 files the areas touch as
// damaged and recovering every file names those 8 as written with unreadable bytes, as the
// command line does.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <set>

#include "desktop/services/ScanServiceInProcess.h"
#include "desktop/services/SelectionRecoveryService.h"
#include "operations/ImageOpener.h"
#include "tests/desktop/services/ScanLog.h"
#include "tests/desktop/services/SignalWait.h"
#include "tests/support/FailingDrive.h"
#include "tests/support/NbdFailingFile.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
namespace fs = std::filesystem;

TEST(ImageMapServices, AQuickScanAndARecoveryOfACloneTellItsDamagedFiles) {
    TARNVIK_REQUIRE_TOOLS("nbdkit", "nbdfuse", "fusermount3", "sfdisk", "mkfs.vfat", "mcopy", "truncate", "dd");
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "needs FUSE (/dev/fuse)";
    testkit::TempDir dir;
    testkit::FailingDrive drive;
    ASSERT_TRUE(testkit::make_failing_drive(dir, drive));
    const auto image = dir / "rescued.img";
    {
        testkit::NbdFailingFile served(dir, drive.image, drive.bad_map, testkit::NbdFailingFile::Pace{"0ms", ""});
        if (!served.ready()) GTEST_SKIP() << "nbdfuse did not serve the image: " << served.log();
        const auto clone = testkit::run_command(
            testkit::tarnvik_command("clone " + testkit::shell_quote(served.file().string()) + " " +
                                     testkit::shell_quote(image.string()) + " --confirm ERASE"));
        ASSERT_EQ(clone.exit_code, 3) << clone.output;
    }

    desktop::ScanServiceInProcess service(
        operations::image_reading_opener(os::open_raw_device, std::make_shared<operations::ImageMapChoices>()));
    testkit::ScanLog log(service);
    QSignalSpy scanned(&service, &desktop::IScanService::quickScanFinished);
    service.startQuickScan(image.string());
    ASSERT_TRUE(testkit::wait_for_count(scanned, 1));
    ASSERT_TRUE(log.quick);
    auto results = std::make_shared<const scan::ScanResults>(*log.quick);
    std::set<std::string> damaged;
    for (const auto& e : results->entries)
        if (e.recoverability == scan::Recoverability::Damaged) damaged.insert(e.path);
    EXPECT_EQ(damaged, drive.damaged);

    desktop::SelectionRecoveryService recovery;
    QSignalSpy finished(&recovery, &desktop::SelectionRecoveryService::finished);
    ASSERT_NE(service.currentSource(), nullptr);
    ASSERT_TRUE(recovery.start(service.currentSource(), results, std::vector<bool>(results->entries.size(), true),
                               QString::fromStdString((dir / "back").string()), QString::fromStdString(image.string())));
    ASSERT_TRUE(testkit::wait_for_count(finished, 1));
    const auto summary = finished[0][0].value<desktop::SelectionRecoverySummary>();
    EXPECT_EQ(summary.recovered, 52u);  // whole; the 8 with zeros are counted apart, as recover counts them
    EXPECT_EQ(summary.withUnreadableBytes, 8u);
    std::set<std::string> unreadable;  // the files the summary says came back with zeros
    for (const auto& outcome : summary.entries)
        if (outcome.action == operations::EntryAction::PartlyUnreadable)
            unreadable.insert(results->entries[outcome.entryIndex].path);
    EXPECT_EQ(unreadable, drive.damaged);
    EXPECT_TRUE(desktop::selectionRecoverySummaryText(summary).startsWith(
        "52 files recovered, 8 with unreadable bytes (zeros where the drive could not be read: "))
        << desktop::selectionRecoverySummaryText(summary).toStdString();
    for (const auto& [path, bytes] : drive.files) {
        if (drive.damaged.count(path)) continue;
        EXPECT_TRUE(testkit::read_file_bytes(dir / "back" / "partition-0" / path.substr(1)) == bytes) << path;
    }
}
