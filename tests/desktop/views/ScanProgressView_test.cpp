// The scan page on the real scan and recovery services over image files: the statistics text,
// the ring's clamping and colours after a quick scan and after a deep scan whose files are
// recovered by selection and one by one, automatic recovery that never replaces a file, a deep
// scan over an unreadable area, a quick scan that finds no file system, the same-drive refusal
// of a chosen target, and a failed or cancelled scan.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "desktop/services/ScanServiceInProcess.h"
#include "desktop/views/FoundFilesListWidget.h"
#include "desktop/views/FoundFilesModel.h"
#include "desktop/views/PreviewPane.h"
#include "desktop/views/ProgressRingWidget.h"
#include "desktop/views/ScanResultsBrowser.h"
#include "desktop/views/ScanResultsModel.h"
#include "desktop/views/ScanProgressView.h"
#include "desktop/views/WriteConfirmationDialog.h"
#include "tests/deep/DeepScanFixtures.h"
#include "tests/desktop/services/SignalWait.h"
#include "tests/support/FatImageBuilder.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/qt/DialogScript.h"

namespace tarnvik::desktop {
namespace {

using testkit::deep::Bytes;
const QColor kGreen("#10B981"), kAmber("#F59E0B"), kRed("#EF4444"), kBlue("#3B82F6");

struct Page {
    testkit::PromptScript script;
    ScanServiceInProcess service;
    ScanProgressView view;
    QSignalSpy deepDone{&service, &IScanService::deepScanFinished};

    explicit Page(const QString& autoFolder = {}, const QString& drive = "/dev/sdq")
        : view(
              &service, [this] { return service.currentSource(); }, "Test drive", drive, autoFolder, nullptr,
              script.prompts(), [](const QString& target, const QString&) { return !target.contains("same-drive"); }) {}

    QString label(const char* name) const { return view.findChild<QLabel*>(name)->text(); }
    QPushButton* button(const QString& text) const {
        for (auto* b : view.findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
    FoundFilesModel* rows() const { return view.foundList()->model(); }
    // Waits until every recovery issued has reported.
    bool recoveriesDone() {
        return QTest::qWaitFor([&] { return view.recoveriesInFlight() == 0; }, 60000);
    }
};

// A 1 MiB image with three JPEGs of known bytes at unaligned offsets.
struct ThreeFiles {
    testkit::TempDir dir;
    std::vector<std::uint64_t> offsets{4097, 300000, 700001};
    std::vector<Bytes> files;
    std::string image = (dir / "drive.img").string();
    ThreeFiles() {
        Bytes bytes(1 << 20, 0);
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            files.push_back(testkit::deep::jpeg_bytes(5000 + 100 * i));
            testkit::deep::plant(bytes, offsets[i], files.back());
        }
        testkit::write_file_bytes(image, bytes);
    }
};

TEST(ScanProgressView, ProgressText) {
    scan::ScanProgress p;
    p.bytes_done = 1024;
    p.bytes_total = 4096;
    p.bytes_per_second = 1536;
    EXPECT_EQ(ScanProgressView::progressText(p), "1024 / 4096 bytes - 1.5 KB/s - ETA --");
    p.eta_valid = true;
    p.eta_seconds = 75;
    EXPECT_EQ(ScanProgressView::progressText(p), "1024 / 4096 bytes - 1.5 KB/s - ETA 75s");

    scan::CarvedFile jpeg;
    jpeg.type = "jpeg";
    jpeg.extension = ".jpg";
    jpeg.offset = 1048576;
    jpeg.length = 99;
    EXPECT_EQ(ScanProgressView::recoveredFileName(jpeg), "jpeg_1048576.jpg");
    const auto e = ScanProgressView::toScanEntry(jpeg);
    EXPECT_EQ(e.size, 99u);
    ASSERT_EQ(e.extents.size(), 1u);
    EXPECT_EQ(e.extents[0].offset, 1048576u);
    EXPECT_EQ(e.extents[0].length, 99u);
}

TEST(ScanProgressView, RingClampsAndAnimatesToItsTarget) {
    ProgressRingWidget ring;
    EXPECT_EQ(ring.sizeHint(), QSize(140, 140));
    ring.setPercent(-5);
    EXPECT_EQ(ring.targetPercent(), 0);
    ring.setPercent(250);
    EXPECT_EQ(ring.targetPercent(), 100);
    EXPECT_LT(ring.displayPercent(), 100);  // animating, not jumping
    EXPECT_TRUE(QTest::qWaitFor([&] { return ring.displayPercent() == 100; }, 2000));
    ring.setDisplayPercent(130);  // the animation's writes are not clamped
    EXPECT_EQ(ring.displayPercent(), 130);
}

// A scan's entries are held once: the results browser shows the very results the service
// handed over, with FAT's local times placed in UTC there, not a copy of them.
TEST(ScanProgressView, TheResultsBrowserSharesTheScansEntriesInsteadOfCopyingThem) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mmd", "mcopy", "mdel", "mdeltree");
    testkit::TempDir dir;
    const std::string image = (dir / "fat.img").string();
    ASSERT_TRUE(testkit::FatImageBuilder().write("/DOCS/A.TXT", {'a'}).write("/B.TXT", {'b', 'b'}).build(image));
    Page page({}, QString::fromStdString(image));
    QSignalSpy done(&page.service, &IScanService::quickScanFinished);
    page.service.startQuickScan(image);
    ASSERT_TRUE(testkit::wait_for_count(done, 1));
    const auto scan = done.at(0).at(0).value<std::shared_ptr<operations::DriveScan>>();
    ASSERT_NE(scan, nullptr);
    const auto shown = page.view.resultsBrowser()->resultsModel()->results();
    EXPECT_EQ(shown.get(), &scan->results);
    EXPECT_EQ(shown->entries.size(), 3u);
    for (const auto& e : shown->entries) EXPECT_EQ(e.times.local, 0) << e.path;
}

// A blank or quick-formatted drive: the page says that no file system was found, never ends
// green, and its button runs the deep scan of the same drive on the same page.
TEST(ScanProgressView, AQuickScanThatFindsNoFileSystemSaysSoAndOffersTheDeepScan) {
    ThreeFiles drive;  // carvable files, but no file system
    Page page({}, QString::fromStdString(drive.image));
    QSignalSpy done(&page.service, &IScanService::quickScanFinished);
    page.service.startQuickScan(drive.image);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.button("Pause")->isEnabled(); }, 60000));
    QTest::mouseClick(page.button("Pause"), Qt::LeftButton);  // ignored by a quick scan; only the text changes
    EXPECT_NE(page.button("Resume"), nullptr);
    ASSERT_TRUE(testkit::wait_for_count(done, 1));
    EXPECT_EQ(page.label("stageLabel"), "No file system found");
    EXPECT_EQ(page.label("statusLabel"),
              "No FAT32, NTFS or exFAT file system was found on Test drive. A deep scan can still find files by "
              "their contents.");
    EXPECT_EQ(page.label("statsLabel"), "0 entries found (0 deleted)");
    EXPECT_EQ(page.view.progressRing()->ringColor(), kAmber);
    EXPECT_EQ(page.view.progressRing()->targetPercent(), 100);
    EXPECT_FALSE(page.button("Resume")->isEnabled());
    EXPECT_FALSE(page.button("Cancel")->isEnabled());

    auto* deep = page.view.findChild<QPushButton*>("deepScanButton");
    ASSERT_NE(deep, nullptr);
    ASSERT_FALSE(deep->isHidden());
    QTest::mouseClick(deep, Qt::LeftButton);
    EXPECT_TRUE(deep->isHidden());
    ASSERT_TRUE(testkit::wait_for_count(page.deepDone, 1));
    EXPECT_EQ(page.label("stageLabel"), "Completed");
    EXPECT_EQ(page.rows()->rowCount(), 3);
}

// A FAT32 card whose boot sector was zeroed is read through the copy at sector 6, and the page
// says so in the command line's words.
TEST(ScanProgressView, AQuickScanReadThroughTheBootSectorsCopySaysSo) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "truncate", "dd");
    testkit::TempDir dir;
    const std::string img = testkit::shell_quote((dir / "card.img").string());
    testkit::write_file_bytes(dir / "NOTES.TXT", Bytes(3000, 'n'));
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 40M " + img + " && mkfs.vfat -F 32 " + img +
                                     " >/dev/null && mcopy -i " + img + " " +
                                     testkit::shell_quote((dir / "NOTES.TXT").string()) +
                                     " ::/ && dd if=/dev/zero of=" + img + " bs=512 count=1 conv=notrunc status=none"));
    Page page({}, QString::fromStdString((dir / "card.img").string()));
    QSignalSpy done(&page.service, &IScanService::quickScanFinished);
    page.service.startQuickScan((dir / "card.img").string());
    ASSERT_TRUE(testkit::wait_for_count(done, 1));
    EXPECT_EQ(page.label("stageLabel"), "Completed");
    EXPECT_EQ(page.label("statusLabel"), "Boot sector damaged; read from its backup at sector 6");
    EXPECT_EQ(page.label("statsLabel"), "1 entries found (0 deleted)");
}

// Without automatic recovery a scan that read everything ends green; the heading no longer says
// it is scanning. Each recovery adds to one summary of what was written where, with the folder
// one click away.
TEST(ScanProgressView, DeepScanRecoveriesAreSummedUpWithTheirFolder) {
    ThreeFiles drive;
    testkit::TempDir out;
    Page page;
    EXPECT_EQ(page.label("heading"), "Scanning Test drive");
    page.service.startDeepScan(drive.image);
    ASSERT_TRUE(testkit::wait_for_count(page.deepDone, 1));
    EXPECT_EQ(page.label("stageLabel"), "Completed");
    EXPECT_EQ(page.label("heading"), "Scan of Test drive");
    EXPECT_EQ(page.label("statsLabel"), "3 files found in 1.0 MB");
    ASSERT_EQ(page.rows()->rowCount(), 3);
    EXPECT_EQ(page.view.progressRing()->ringColor(), kGreen);
    auto* openFolder = page.view.findChild<QPushButton*>("openFolderButton");
    EXPECT_TRUE(openFolder->isHidden());

    // Two by selection: a folder, the question answered Yes.
    const QString folder = QString::fromStdString(out.path().string());
    page.script.directories << folder;
    page.script.questions << true;
    page.rows()->setData(page.rows()->index(0), Qt::Checked, Qt::CheckStateRole);
    page.rows()->setData(page.rows()->index(2), Qt::Checked, Qt::CheckStateRole);
    QTest::mouseClick(page.view.foundList()->findChild<QPushButton*>("recoverSelectedButton"), Qt::LeftButton);
    ASSERT_TRUE(page.recoveriesDone());
    EXPECT_EQ(page.script.calls.at(1), "Recover selected files|Recover 2 selected file(s) to:\n" + folder +
                                           "\n\nYour source device will not be modified.");
    for (int i : {0, 2}) {
        EXPECT_EQ(page.rows()->index(i).data(FoundFilesModel::StatusRole).toString(), "Recovered");
        const auto name = "jpeg_" + std::to_string(drive.offsets[i]) + ".jpg";
        EXPECT_EQ(testkit::read_file_bytes(out / name), drive.files[i]) << name;
    }
    const QString native = QDir::toNativeSeparators(folder);
    EXPECT_EQ(page.label("recoveryLabel"), "2 files recovered (10.2 kB) to " + native + ".");
    ASSERT_FALSE(openFolder->isHidden());
    QTest::mouseClick(openFolder, Qt::LeftButton);
    EXPECT_EQ(page.script.opened, QStringList{native});

    // The third from its preview: the save dialog and the write confirmation.
    const QString target = folder + "/third.jpg";
    page.script.saveNames << target;
    page.view.foundList()->previewRequested(
        page.rows()->index(1).data(FoundFilesModel::FileRole).value<scan::CarvedFile>());
    testkit::whenDialogRuns<WriteConfirmationDialog>(&page.view, [](WriteConfirmationDialog* d) { d->accept(); });
    QTest::mouseClick(page.view.previewPane()->findChild<QPushButton*>("recoverButton"), Qt::LeftButton);
    ASSERT_TRUE(page.recoveriesDone());
    EXPECT_EQ(page.script.calls.last(), "Recover file to|jpeg_300000.jpg");
    EXPECT_EQ(testkit::read_file_bytes(out / "third.jpg"), drive.files[1]);
    EXPECT_EQ(page.label("recoveryLabel"), "3 files recovered (15.3 kB) to " + native + ".");
    EXPECT_EQ(page.view.progressRing()->ringColor(), kGreen);

    // One that fails is counted with its reason; the folder stays the last one written to.
    page.script.saveNames << folder + "/missing/again.jpg";
    testkit::whenDialogRuns<WriteConfirmationDialog>(&page.view, [](WriteConfirmationDialog* d) { d->accept(); });
    QTest::mouseClick(page.view.previewPane()->findChild<QPushButton*>("recoverButton"), Qt::LeftButton);
    ASSERT_TRUE(page.recoveriesDone());
    EXPECT_TRUE(page.label("recoveryLabel").startsWith("3 files recovered (15.3 kB) to " + native + "; 1 failed: "))
        << page.label("recoveryLabel").toStdString();
    QTest::mouseClick(openFolder, Qt::LeftButton);
    EXPECT_EQ(page.script.opened.last(), native);
}

TEST(ScanProgressView, AutomaticRecoveryNeverReplacesAFile) {
    ThreeFiles drive;
    testkit::TempDir out;
    const auto taken = out / ("jpeg_" + std::to_string(drive.offsets[0]) + ".jpg");
    testkit::write_file_bytes(taken, Bytes{'m', 'i', 'n', 'e'});
    Page page(QString::fromStdString(out.path().string()));
    page.service.startDeepScan(drive.image, out.path().string());
    ASSERT_TRUE(testkit::wait_for_count(page.deepDone, 1));

    EXPECT_EQ(testkit::read_file_bytes(taken), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(testkit::read_file_bytes(out / ("jpeg_" + std::to_string(drive.offsets[0]) + "_1.jpg")), drive.files[0]);
    for (int i : {1, 2})
        EXPECT_EQ(testkit::read_file_bytes(out / ("jpeg_" + std::to_string(drive.offsets[i]) + ".jpg")),
                  drive.files[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(page.rows()->index(i).data(FoundFilesModel::StatusRole).toString(), "Recovered");
    EXPECT_EQ(page.view.progressRing()->ringColor(), kGreen);
}

TEST(ScanProgressView, TargetsOnTheScannedDriveAreRefused) {
    ThreeFiles drive;
    Page page;
    page.service.startDeepScan(drive.image);
    ASSERT_TRUE(testkit::wait_for_count(page.deepDone, 1));
    page.script.directories << "/mnt/same-drive";
    page.view.foundList()->recoverSelectedRequested(
        {page.rows()->index(0).data(FoundFilesModel::FileRole).value<scan::CarvedFile>()});
    page.script.saveNames << "/mnt/same-drive/x.jpg";
    page.view.previewPane()->recoverRequested(
        ScanProgressView::toScanEntry(page.rows()->index(1).data(FoundFilesModel::FileRole).value<scan::CarvedFile>()));
    EXPECT_EQ(page.script.warnings, QStringList({"Choose a different destination", "Choose a different destination"}));
    EXPECT_EQ(page.view.recoveriesInFlight(), 0);
}

TEST(ScanProgressView, FailedAndCancelledScansAreNotShownAsCompleted) {
    {
        Page page;
        QSignalSpy failed(&page.service, &IScanService::failed);
        page.service.startDeepScan("/nonexistent/drive.img");
        ASSERT_TRUE(testkit::wait_for_count(failed, 1));
        EXPECT_EQ(page.label("stageLabel"), "Failed");
        EXPECT_TRUE(page.label("statusLabel").startsWith("Could not open the device for scanning."));
        EXPECT_EQ(page.view.progressRing()->ringColor(), kRed);
        EXPECT_FALSE(page.button("Pause")->isEnabled());
    }
    {
        Page page;
        operations::DeepScanOutcome cancelled;
        cancelled.scan.status = scan::DeepScanStatus::Cancelled;
        // Blocks that touch are one area, as the command line lists them.
        cancelled.scan.defects = {{4096, 4096, 5}, {0, 4096, 5}, {65536, 4096, 5}};
        scan::ScanProgress halfway;
        halfway.percent = 40;
        page.service.progressChanged(halfway);
        page.service.deepScanFinished(cancelled);
        EXPECT_EQ(page.label("stageLabel"), "Cancelled");
        EXPECT_EQ(page.label("statusLabel"), "Skipped regions: 2 (12288 bytes could not be read)");
        EXPECT_EQ(page.view.progressRing()->targetPercent(), 40);
        EXPECT_EQ(page.view.progressRing()->ringColor(), kBlue);

        operations::DeepScanOutcome failed;
        failed.scan.status = scan::DeepScanStatus::Failed;
        page.service.deepScanFinished(failed);
        EXPECT_EQ(page.label("stageLabel"), "Failed");
        EXPECT_EQ(page.view.progressRing()->ringColor(), kRed);
    }
}

// A sound recording whose middle lies in an unreadable area, recovered as it is found: the area
// is told merged with its bytes, the file is "recovered with N unreadable bytes" in amber (never
// "Failed"), and the ring ends amber.
TEST(ScanProgressView, ADeepScanOverAnUnreadableAreaEndsAmberAndNamesTheDamagedFile) {
    Bytes bytes(1 << 20, 0);
    testkit::deep::plant(bytes, 65536, testkit::deep::wav_bytes(200000 - 8, 200000));
    auto memory = std::make_shared<testkit::MemoryBlockSource>(bytes);
    auto faulty = std::shared_ptr<testkit::FaultInjectingBlockSource>(
        new testkit::FaultInjectingBlockSource(*memory), [memory](testkit::FaultInjectingBlockSource* f) { delete f; });
    faulty->fail_range(131072, 65536);
    testkit::TempDir out;
    Page page(QString::fromStdString(out.path().string()));
    page.service.startDeepScanOnSource(faulty, out.path().string());
    ASSERT_TRUE(testkit::wait_for_count(page.deepDone, 1));
    const auto outcome = page.deepDone.at(0).at(0).value<operations::DeepScanOutcome>();
    EXPECT_EQ(outcome.verdict(), operations::Verdict::Unreadable);
    EXPECT_EQ(outcome.scan.defects.size(), 16u);  // the sweep's 4096-byte blocks
    EXPECT_EQ(page.label("stageLabel"), "Completed");
    EXPECT_TRUE(page.label("statusLabel").startsWith("Skipped regions: 1 (65536 bytes could not be read)"))
        << page.label("statusLabel").toStdString();
    EXPECT_TRUE(page.label("statusLabel").contains("0 of 1 found files whole, 1 with unreadable bytes, 0 failed"))
        << page.label("statusLabel").toStdString();
    ASSERT_EQ(page.rows()->rowCount(), 1);
    EXPECT_EQ(page.rows()->index(0).data(FoundFilesModel::StatusRole).toString(),
              "Recovered with 65536 unreadable bytes");
    EXPECT_EQ(page.rows()->index(0).data(FoundFilesModel::StatusColorRole).value<QColor>(), kAmber);
    EXPECT_EQ(page.view.progressRing()->ringColor(), kAmber);
    EXPECT_EQ(page.label("recoveryLabel"),
              "1 file recovered (200.0 kB) to " + QDir::toNativeSeparators(QString::fromStdString(out.path().string())) +
                  "; 1 with unreadable bytes (zeros in the file).");
    EXPECT_EQ(testkit::read_file_bytes(out / "wav_65536.wav").size(), 200000u);
}

// The same deep scan run again into the folder the first run recovered into: the file there is
// recognised, "Already there" in green, counted as whole, and not copied a second time.
TEST(ScanProgressView, ADeepScanRunAgainIntoItsFolderFindsItsFileAlreadyThere) {
    Bytes bytes(1 << 20, 0);
    testkit::deep::plant(bytes, 65536, testkit::deep::wav_bytes(200000 - 8, 200000));
    auto memory = std::make_shared<testkit::MemoryBlockSource>(bytes);
    testkit::TempDir out;
    for (const char* outcome : {"Recovered", "Already there"}) {
        SCOPED_TRACE(outcome);
        Page page(QString::fromStdString(out.path().string()));
        page.service.startDeepScanOnSource(memory, out.path().string());
        ASSERT_TRUE(testkit::wait_for_count(page.deepDone, 1));
        ASSERT_EQ(page.rows()->rowCount(), 1);
        EXPECT_EQ(page.rows()->index(0).data(FoundFilesModel::StatusRole).toString(), outcome);
        EXPECT_EQ(page.rows()->index(0).data(FoundFilesModel::StatusColorRole).value<QColor>(), kGreen);
        EXPECT_TRUE(page.label("statusLabel").contains("1 of 1 found files whole, 0 with unreadable bytes, 0 failed"))
            << page.label("statusLabel").toStdString();
        EXPECT_EQ(page.view.progressRing()->ringColor(), kGreen);
        EXPECT_EQ(page.label("recoveryLabel").contains("; 1 already there from an earlier run"),
                  std::string(outcome) == "Already there")
            << page.label("recoveryLabel").toStdString();
    }
    EXPECT_EQ(testkit::files_below(out.path()).size(), 1u);
}

}  // namespace
}  // namespace tarnvik::desktop
