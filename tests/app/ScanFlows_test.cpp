// The scan and clone flows of the main window, end to end on image files: a cancelled wizard,
// a drive that cannot be opened, going back and scanning again, a deep scan recovered
// automatically and by selection, a search for lost files showing the volume it rebuilt,
// leaving a page while its recoveries run, the same-drive refusal of an image path, a verified
// clone and a second clone refused while one runs.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>

#include "app/MainWindow.h"
#include "desktop/services/ScanServiceInProcess.h"
#include "desktop/views/CloneConfirmationDialog.h"
#include "desktop/views/DeviceDetailPane.h"
#include "desktop/views/FoundFilesListWidget.h"
#include "desktop/views/FoundFilesModel.h"
#include "desktop/views/ScanProgressView.h"
#include "desktop/views/ScanResultsBrowser.h"
#include "desktop/views/ScanResultsFilterModel.h"
#include "desktop/views/ScanWizardDialog.h"
#include "tests/deep/DeepScanFixtures.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/qt/DialogScript.h"

namespace tarnvik::desktop {
namespace {

using testkit::deep::Bytes;

class NoDrives : public os::IDeviceWatcher {
public:
    std::vector<std::string> enumerate() override { return {}; }
    void start(Callback) override {}
    void stop() override {}
};

dal::DeviceRecord recordOf(const std::string& path) {
    dal::DeviceRecord record;
    record.info.physical_path = path;
    record.info.model = "Test Disk";
    return record;
}

// Confirms the clone as a user would: types ERASE where the dialog asks for it (an existing
// image), then presses its confirming button ("Create image", "Erase and clone", ...).
void confirmClone(CloneConfirmationDialog* d) {
    if (auto* edit = d->findChild<QLineEdit*>()) edit->setText("ERASE");
    auto* box = d->findChild<QDialogButtonBox*>();
    for (auto* b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) b->click();
}

struct Window {
    testkit::PromptScript script;
    MainWindow window{std::make_unique<NoDrives>(), os::open_raw_device, nullptr, script.prompts()};
    QStackedWidget* stack = qobject_cast<QStackedWidget*>(window.centralWidget());
    DeviceDetailPane* pane = window.findChild<DeviceDetailPane*>();

    ScanProgressView* page() const { return qobject_cast<ScanProgressView*>(stack->currentWidget()); }
    QString status() const { return window.statusBar()->currentMessage(); }
    // Runs the scan flow with the wizard answered: deep or quick, and an auto-recover folder.
    void scan(const std::string& drive, bool deep, const QString& autoFolder = {}, bool accept = true) {
        if (!autoFolder.isEmpty()) script.directories << autoFolder;
        testkit::whenDialogRuns<ScanWizardDialog>(&window, [=](ScanWizardDialog* wizard) {
            if (!accept) return wizard->reject();
            wizard->findChildren<QRadioButton*>().at(deep ? 1 : 0)->setChecked(true);
            if (!autoFolder.isEmpty()) wizard->findChild<QCheckBox*>()->setChecked(true);
            for (auto* b : wizard->findChildren<QPushButton*>())
                if (b->text() == "Start scan") b->click();
        });
        emit pane->scanRequested(recordOf(drive));
    }
    // Runs the scan flow with "Search for lost files" chosen in the wizard.
    void search(const std::string& drive) {
        testkit::whenDialogRuns<ScanWizardDialog>(&window, [](ScanWizardDialog* wizard) {
            wizard->findChildren<QRadioButton*>().at(2)->setChecked(true);
            for (auto* b : wizard->findChildren<QPushButton*>())
                if (b->text() == "Start scan") b->click();
        });
        emit pane->scanRequested(recordOf(drive));
    }
    void clone(const std::string& drive, const std::string& image) {
        script.saveNames << QString::fromStdString(image);
        testkit::whenDialogRuns<CloneConfirmationDialog>(&window, confirmClone);
        emit pane->cloneRequested(recordOf(drive));
    }
};

// A 4 MiB image with two real JPEGs and a PNG planted at unaligned offsets.
struct PlantedDrive {
    testkit::TempDir dir;
    std::map<std::uint64_t, Bytes> files;
    std::string image = (dir / "drive.img").string();
    PlantedDrive() {
        const auto q = [&](const char* name) { return testkit::shell_quote((dir / name).string()); };
        EXPECT_TRUE(testkit::run_or_fail("convert -size 200x150 plasma:fractal " + q("a.jpg") +
                                         " && convert -size 64x48 gradient:red-blue " + q("b.jpg") +
                                         " && convert -size 120x90 gradient:green-yellow " + q("c.png")));
        files[65537] = testkit::read_file_bytes(dir / "a.jpg");
        files[1500001] = testkit::read_file_bytes(dir / "b.jpg");
        files[3000003] = testkit::read_file_bytes(dir / "c.png");
        Bytes bytes(4 << 20, 0);
        for (const auto& [at, b] : files) testkit::deep::plant(bytes, at, b);
        testkit::write_file_bytes(image, bytes);
    }
    // Every file found in folder by its type_offset name, byte for byte.
    void expectRecoveredInto(const std::filesystem::path& folder, const ScanProgressView& page) const {
        auto* rows = page.foundList()->model();
        ASSERT_EQ(rows->rowCount(), 3);
        for (int i = 0; i < 3; ++i) {
            const auto file = rows->index(i).data(FoundFilesModel::FileRole).value<scan::CarvedFile>();
            const auto name = ScanProgressView::recoveredFileName(file).toStdString();
            ASSERT_TRUE(files.count(file.offset)) << name;
            EXPECT_EQ(testkit::read_file_bytes(folder / name), files.at(file.offset)) << name;
        }
    }
};

bool waitForScanEnd(ScanProgressView* page) {
    return QTest::qWaitFor([&] { return !page->findChildren<QPushButton*>().last()->isEnabled(); }, 60000);
}

TEST(ScanFlow, CancelledWizardCreatesNothing) {
    Window w;
    w.scan("/nonexistent.img", true, {}, false);
    QTest::qWait(50);
    EXPECT_EQ(w.stack->count(), 1);
    EXPECT_EQ(w.window.findChildren<ScanServiceInProcess*>().size(), 0);
}

TEST(ScanFlow, UnopenableDriveShowsThePageWithTheFailure) {
    Window w;
    w.scan("/nonexistent/drive.img", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.page() != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.page()->findChild<QLabel*>("stageLabel")->text() == "Failed"; }, 60000));
    EXPECT_TRUE(w.page()->findChild<QLabel*>("statusLabel")->text().startsWith("Could not open the device"));
}

TEST(ScanFlow, BackDiscardsPageAndServiceAndTheNextScanGetsFreshOnes) {
    testkit::TempDir dir;
    testkit::write_file_bytes(dir / "blank.img", Bytes(1 << 20, 0));
    Window w;
    w.scan((dir / "blank.img").string(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.page() != nullptr; }, 5000));
    QPointer<ScanProgressView> first = w.page();
    QPointer<ScanServiceInProcess> firstService = w.window.findChild<ScanServiceInProcess*>();
    ASSERT_TRUE(waitForScanEnd(first));
    emit first->backRequested();
    EXPECT_EQ(w.stack->currentIndex(), w.window.homeIndex());
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull() && firstService.isNull(); }, 5000));
    EXPECT_EQ(w.stack->count(), 1);

    w.scan((dir / "blank.img").string(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.page() != nullptr; }, 5000));
    EXPECT_EQ(w.window.findChildren<ScanServiceInProcess*>().size(), 1);
}

// "Search for lost files" on a card formatted again: the page's results hold the old tree as a
// volume of its own, beside the new, empty one.
TEST(ScanFlow, SearchForLostFilesShowsTheRebuiltVolume) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "truncate");
    testkit::TempDir dir;
    std::filesystem::create_directories(dir / "DCIM" / "100CANON");
    testkit::write_file_bytes(dir / "DCIM" / "100CANON" / "IMG_0001.JPG", testkit::pseudo_random_bytes(30000, 1));
    const auto image = (dir / "card.img").string();
    const std::string img = testkit::shell_quote(image);
    ASSERT_TRUE(testkit::run_or_fail(
        "truncate -s 40M " + img + " && mkfs.vfat -F 32 -s 1 " + img + " >/dev/null && mcopy -s -i " + img + " " +
        testkit::shell_quote((dir / "DCIM").string()) + " ::/ && mkfs.vfat -F 32 -s 1 " + img + " >/dev/null"));
    Window w;
    w.search(image);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.page() != nullptr; }, 5000));
    ScanProgressView* page = w.page();
    ASSERT_TRUE(waitForScanEnd(page));
    const auto* model = page->resultsBrowser()->filterModel();
    QStringList tops;
    for (int r = 0; r < model->rowCount(); ++r) tops << model->index(r, 0).data().toString();
    EXPECT_TRUE(tops.filter("Lost FAT32 volume at 0: found by directory clusters").size() == 1)
        << tops.join(" | ").toStdString();
}

TEST(ScanFlow, DeepScanRecoversEveryFileAutomaticallyAndBySelection) {
    TARNVIK_REQUIRE_TOOLS("convert");
    PlantedDrive drive;
    testkit::TempDir autoOut, selectedOut;
    Window w;
    w.scan(drive.image, true, QString::fromStdString(autoOut.path().string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.page() != nullptr; }, 5000));
    ScanProgressView* page = w.page();
    ASSERT_TRUE(waitForScanEnd(page));
    // Recovered by the scan as each file was found: all there when it ends.
    drive.expectRecoveredInto(autoOut.path(), *page);

    w.script.directories << QString::fromStdString(selectedOut.path().string());
    w.script.questions << true;
    page->foundList()->findChild<QCheckBox*>()->setChecked(true);
    QTest::mouseClick(page->foundList()->findChild<QPushButton*>("recoverSelectedButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->recoveriesInFlight() == 0; }, 60000));
    drive.expectRecoveredInto(selectedOut.path(), *page);
}

TEST(ScanFlow, LeavingAPageWhileItsRecoveriesRunIsSafe) {
    TARNVIK_REQUIRE_TOOLS("convert");
    PlantedDrive drive;
    testkit::TempDir out;
    Window w;
    w.scan(drive.image, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.page() != nullptr; }, 5000));
    QPointer<ScanProgressView> page = w.page();
    QPointer<ScanServiceInProcess> service = w.window.findChild<ScanServiceInProcess*>();
    ASSERT_TRUE(waitForScanEnd(page));

    // Issued and left in the same turn of the event loop: none of them has reported yet.
    w.script.directories << QString::fromStdString(out.path().string());
    w.script.questions << true;
    page->foundList()->findChild<QCheckBox*>()->setChecked(true);
    QTest::mouseClick(page->foundList()->findChild<QPushButton*>("recoverSelectedButton"), Qt::LeftButton);
    ASSERT_EQ(page->recoveriesInFlight(), 3);
    const std::weak_ptr<dal::IBlockSource> drive_held = service->currentSource();
    emit page->backRequested();
    EXPECT_EQ(w.stack->currentIndex(), w.window.homeIndex());
    // The page and its service go at once; the recoveries hold the drive until they are done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.isNull() && service.isNull(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drive_held.expired(); }, 60000));
    for (const auto& [at, bytes] : drive.files) {
        bool found = false;
        for (const auto& e : std::filesystem::directory_iterator(out.path()))
            if (e.path().filename().string().find("_" + std::to_string(at) + ".") != std::string::npos) {
                found = true;
                EXPECT_EQ(testkit::read_file_bytes(e.path()), bytes) << e.path();
            }
        EXPECT_TRUE(found) << at;
    }
}

TEST(CloneFlow, AnImageOnTheClonedDriveIsRefusedBeforeAnyConfirmation) {
    testkit::TempDir dir;
    testkit::write_file_bytes(dir / "drive.img", Bytes(1 << 20, 1));
    Window w;
    w.script.saveNames << QString::fromStdString((dir / "drive.img").string());
    bool confirmationShown = false;
    testkit::whenDialogRuns<CloneConfirmationDialog>(&w.window, [&](CloneConfirmationDialog* d) {
        confirmationShown = true;
        d->reject();
    });
    emit w.pane->cloneRequested(recordOf((dir / "drive.img").string()));
    QTest::qWait(50);
    EXPECT_EQ(w.script.warnings, QStringList{"Choose a different destination"});
    EXPECT_EQ(w.script.calls, QStringList{"Clone Test Disk to image file|"});
    EXPECT_FALSE(confirmationShown);
    EXPECT_EQ(testkit::read_file_bytes(dir / "drive.img"), Bytes(1 << 20, 1));
}

TEST(CloneFlow, ACloneVerifiesAndASecondOneIsRefusedWhileItRuns) {
    testkit::TempDir dir;
    const Bytes bytes = testkit::pseudo_random_bytes(8 << 20, 11);
    testkit::write_file_bytes(dir / "drive.img", bytes);
    Window w;
    QPushButton* cloneButton = nullptr;
    for (auto* b : w.pane->findChildren<QPushButton*>())
        if (b->text() == "Clone this device") cloneButton = b;
    ASSERT_NE(cloneButton, nullptr);
    w.clone((dir / "drive.img").string(), (dir / "copy.img").string());
    // Its end is delivered by the event loop, which has not run since the clone started.
    EXPECT_EQ(w.status(), "Cloning Test Disk...");
    EXPECT_FALSE(cloneButton->isEnabled()) << "one clone at a time";
    // Refused before any dialog: nothing is asked.
    const auto asked = w.script.calls.size();
    emit w.pane->cloneRequested(recordOf((dir / "drive.img").string()));
    EXPECT_EQ(w.script.calls.size(), asked);
    EXPECT_EQ(w.status(), "A clone is already running. Wait for it to finish before starting another.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.status().startsWith("Clone "); }, 60000));
    EXPECT_EQ(w.status(), QString("Clone completed: %1 bytes verified.").arg(bytes.size()));
    EXPECT_EQ(testkit::read_file_bytes(dir / "copy.img"), bytes);
    EXPECT_TRUE(cloneButton->isEnabled());

    w.script.saveNames << QString::fromStdString((dir / "other.img").string());
    testkit::whenDialogRuns<CloneConfirmationDialog>(&w.window, confirmClone);
    emit w.pane->cloneRequested(recordOf((dir / "missing.img").string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.status() == "Could not open the source device to clone it."; }, 60000))
        << w.status().toStdString();
    EXPECT_TRUE(cloneButton->isEnabled()) << "a clone that did not start leaves the button usable";
}

// A long clone shows its progress in the status bar and can be cancelled from the window: it
// ends with the interrupted text, its map written and no image under the final name.
TEST(CloneFlow, ProgressIsShownAndTheCloneCanBeCancelled) {
    testkit::TempDir dir;
    // Large without costing the disk anything to make: sparse where the file system can be.
    testkit::write_file_bytes(dir / "drive.img", {});
    std::filesystem::resize_file(dir / "drive.img", 4ull << 30);
    Window w;
    const auto image = (dir / "copy.img").string();
    w.clone((dir / "drive.img").string(), image);
    auto* cancel = w.window.findChild<QPushButton*>("cancelClone");
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isHidden());
    const QRegularExpression progress(
        R"(^Cloning Test Disk\.\.\. (Copying|Trimming|Scraping|Retrying), pass \d+: \d+ % \(\d+ MB/s(, about \d+ (s|min) left)?\)$)");
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress.match(w.status()).hasMatch(); }, 60000))
        << w.status().toStdString();
    cancel->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancel->isHidden(); }, 60000));
    EXPECT_TRUE(w.status().startsWith("Interrupted: ")) << w.status().toStdString();
    EXPECT_TRUE(w.status().contains("resume with the same command")) << w.status().toStdString();
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_TRUE(std::filesystem::exists(image + ".map"));

    // The same clone asked for again is offered as what it is: a resume, with what was rescued.
    w.script.saveNames << QString::fromStdString(image);
    QString title, question;
    testkit::whenDialogRuns<CloneConfirmationDialog>(&w.window, [&](CloneConfirmationDialog* d) {
        title = d->windowTitle();
        question = d->findChild<QLabel*>("cloneQuestion")->text().remove(QChar(0x2060));  // the path's joiners
        d->reject();
    });
    auto record = recordOf((dir / "drive.img").string());
    record.info.geometry.size_bytes = 4ULL << 30;
    emit w.pane->cloneRequested(record);
    EXPECT_EQ(title, "Resume clone?");
    EXPECT_TRUE(QRegularExpression(R"(^Resume the interrupted clone into .*copy\.img \(\d+\x{00A0}% rescued\)\?$)")
                    .match(question)
                    .hasMatch())
        << question.toStdString();
}

}  // namespace
}  // namespace tarnvik::desktop
