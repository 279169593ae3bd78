// No drive is read on the user-interface thread: a drive whose every read (and health and volume
// query) records its thread is taken through the program as a user would (the dashboard lists
// it, the detail pane shows its partitions, the wizard offers them, a quick scan fills the
// results browser, a file is previewed and recovered from it, then a deep scan with a preview and
// a recovery of a carved file, then a search for lost files), and no call may have come from the
// thread of the window.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include "app/MainWindow.h"
#include "desktop/views/DeviceCardWidget.h"
#include "desktop/views/DeviceDetailPane.h"
#include "desktop/views/FoundFilesListWidget.h"
#include "desktop/views/FoundFilesModel.h"
#include "desktop/views/PreviewPane.h"
#include "desktop/views/ScanProgressView.h"
#include "desktop/views/ScanResultsBrowser.h"
#include "desktop/views/ScanResultsFilterModel.h"
#include "desktop/views/ScanResultsModel.h"
#include "desktop/views/ScanWizardDialog.h"
#include "desktop/services/SelectionRecoveryService.h"
#include "tests/support/RecordingRawDevice.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/qt/DialogScript.h"

namespace tarnvik::desktop {
namespace {

class OneDrive : public os::IDeviceWatcher {
public:
    explicit OneDrive(std::string path) : path_(std::move(path)) {}
    std::vector<std::string> enumerate() override { return {path_}; }
    void start(Callback) override {}
    void stop() override {}

private:
    std::string path_;
};

// An MBR drive with one FAT32 partition at 1 MiB holding a picture and a text file.
bool makeDrive(const testkit::TempDir& dir, std::string& image) {
    image = (dir / "drive.img").string();
    const auto q = testkit::shell_quote;
    return testkit::run_or_fail(
        "convert -size 160x120 gradient:red-blue " + q((dir / "b.png").string()) + " && printf 'read me\\n' > " +
        q((dir / "notes.txt").string()) + " && truncate -s 48M " + q(image) +
        " && printf 'start=2048, type=c\\n' | sfdisk -q " + q(image) + " >/dev/null && mkfs.vfat -F 32 --offset 2048 " +
        q(image) + " >/dev/null && mcopy -i " + q(image + "@@1M") + " " + q((dir / "b.png").string()) + " " +
        q((dir / "notes.txt").string()) + " ::/");
}

QString stage(ScanProgressView* page) { return page->findChild<QLabel*>("stageLabel")->text(); }

}  // namespace

TEST(GuiThreadReads, NoScreenReadsTheDriveOnTheUserInterfaceThread) {
    TARNVIK_REQUIRE_TOOLS("convert", "sfdisk", "mkfs.vfat", "mcopy");
    testkit::TempDir dir, out;
    std::string image;
    ASSERT_TRUE(makeDrive(dir, image));
    auto log = std::make_shared<testkit::DriveReadLog>();
    testkit::PromptScript script;
    MainWindow window(std::make_unique<OneDrive>(image), testkit::recording_opener(log), nullptr, script.prompts(),
                      [](const QString&, const QString&) { return true; });
    auto* stack = qobject_cast<QStackedWidget*>(window.centralWidget());
    window.show();

    // The dashboard and the detail pane.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<DeviceCardWidget*>() != nullptr; }, 60000));
    QTest::mouseClick(window.findChild<DeviceCardWidget*>(), Qt::LeftButton);
    auto* pane = window.findChild<DeviceDetailPane*>();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto* label : pane->findChildren<QLabel*>())
                if (label->text().startsWith("MBR, 1 partition")) return true;
            return false;
        },
        60000));

    // The wizard offers the partitions the pane read; a quick scan of the drive.
    // choice: the wizard's quick scan (0), deep scan (1) or search for lost files (2).
    const auto scan = [&](int choice) {
        bool offered = false;
        testkit::whenDialogRuns<ScanWizardDialog>(&window, [&, choice](ScanWizardDialog* wizard) {
            for (auto* b : wizard->findChildren<QRadioButton*>())
                if (b->text() == "All recognised partitions") offered = b->isVisibleTo(wizard);
            wizard->findChildren<QRadioButton*>().at(choice)->setChecked(true);
            for (auto* b : wizard->findChildren<QPushButton*>())
                if (b->text() == "Start scan") b->click();
        });
        for (auto* b : pane->findChildren<QPushButton*>())
            if (b->text() == "Scan this device") b->click();
        EXPECT_TRUE(offered);
        return qobject_cast<ScanProgressView*>(stack->currentWidget());
    };
    ScanProgressView* page = scan(0);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage(page) == "Completed"; }, 60000));

    // The results browser: a file previewed, then recovered.
    auto* browser = page->resultsBrowser();
    auto* results = browser->resultsModel();
    const auto& entries = results->results()->entries;
    std::size_t text = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == "notes.txt" || entries[i].name == "NOTES.TXT") text = i;
    ASSERT_LT(text, entries.size());
    const QModelIndex at = browser->filterModel()->mapFromSource(results->indexOfEntry(text));
    browser->treeView()->setCurrentIndex(at);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return page->previewPane()->findChild<QTextEdit*>()->toPlainText() == "read me\n"; },
                        60000));
    browser->filterModel()->setData(at, Qt::Checked, Qt::CheckStateRole);
    script.directories << QString::fromStdString((out / "quick").string());
    script.questions << true;
    QSignalSpy recovered(browser, &ScanResultsBrowser::recoveryFinished);
    browser->recoverSelected();
    ASSERT_TRUE(recovered.wait(60000));
    EXPECT_EQ(testkit::read_file_bytes(out / "quick" / "partition-0" / "notes.txt").size(), 8u);
    emit page->backRequested();

    // A deep scan: a carved picture previewed and recovered.
    page = scan(1);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage(page) == "Completed"; }, 60000));
    auto* rows = page->foundList()->model();
    ASSERT_GE(rows->rowCount(), 1);
    const auto file = rows->index(0).data(FoundFilesModel::FileRole).value<scan::CarvedFile>();
    emit page->foundList()->previewRequested(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->previewPane()->isReading(); }, 60000));
    std::filesystem::create_directory(out / "deep");  // a folder picker gives one that exists
    script.directories << QString::fromStdString((out / "deep").string());
    script.questions << true;
    emit page->foundList()->recoverSelectedRequested({file});
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->recoveriesInFlight() == 0; }, 60000));
    EXPECT_FALSE(testkit::files_below(out / "deep").empty());
    emit page->backRequested();

    // The search for lost files: the whole drive swept, the table's volume listed again.
    page = scan(2);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage(page) == "Completed"; }, 60000));
    EXPECT_GT(page->resultsBrowser()->resultsModel()->results()->entries.size(), 1u);

    EXPECT_GT(log->calls(), 20u);
    EXPECT_EQ(log->calls_on(std::this_thread::get_id()), std::vector<std::string>{});
}

}  // namespace tarnvik::desktop
