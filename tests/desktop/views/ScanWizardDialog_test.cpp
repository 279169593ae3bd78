// The scan wizard: the scan type, the auto-recover folder kept under "autoRecover/folder", the
// folder picker and the same-drive refusal (dialogs answered by the test), and a remembered
// folder that lies on the drive now chosen.
#include <gtest/gtest.h>

#include "tests/support/qt/QtPrinters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>

#include "desktop/views/ScanWizardDialog.h"
#include "partition/PartitionLayout.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::desktop {
namespace {

const QString kKey = "autoRecover/folder";
const QString kDrive = "/dev/sdq";

// Answers the folder picker from a queue (an empty answer is a cancel) and records every prompt.
struct ScriptedPrompts {
    QStringList answers;
    QStringList pickerCalls;  // "caption|start"
    QStringList warnings;     // "title|text"
    UserPrompts prompts() {
        UserPrompts p;
        p.existingDirectory = [this](QWidget*, const QString& caption, const QString& start) {
            pickerCalls << caption + "|" + start;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        };
        p.warning = [this](QWidget*, const QString& title, const QString& text) { warnings << title + "|" + text; };
        return p;
    }
};

// Folders under /scanned lie on kDrive; everything else is elsewhere.
bool fakeOtherDrive(const QString& target, const QString& physicalPath) {
    return !(physicalPath == kDrive && target.startsWith("/scanned"));
}

class ScanWizard : public ::testing::Test {
protected:
    void SetUp() override {
        // The test main gives this process a store of its own, away from the user's.
        ASSERT_TRUE(QStandardPaths::isTestModeEnabled());
        const QString store = QSettings().fileName();
        ASSERT_TRUE(store.startsWith(QDir::tempPath()) && !store.contains("/.config/")) << store.toStdString();
        QSettings().clear();
    }
    void TearDown() override { QSettings().clear(); }

    std::unique_ptr<ScanWizardDialog> makeDialog(const QString& drive = kDrive,
                                                 ScanWizardDialog::OtherDriveCheck check = fakeOtherDrive) {
        return std::make_unique<ScanWizardDialog>("Portable SSD", drive, nullptr, script.prompts(), std::move(check));
    }
    static QCheckBox* box(ScanWizardDialog& d) { return d.findChild<QCheckBox*>(); }
    static QString folderLabel(ScanWizardDialog& d) {
        for (auto* label : d.findChildren<QLabel*>()) {
            // The label in the row of the "Choose folder..." button.
            if (label->wordWrap() && !label->text().startsWith("Scan is read-only")) return label->text();
        }
        return "(none)";
    }
    static QPushButton* button(ScanWizardDialog& d, const QString& text) {
        for (auto* b : d.findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }

    ScriptedPrompts script;
};

const QString kSameDriveWarning =
    "Choose a different destination|That folder is on the same drive you're scanning. Recovering files there can "
    "overwrite the data being recovered -- pick a folder on a separate drive.";

// A drive with a table: the quick scan takes every recognised partition unless one is chosen;
// partitions without a recognised file system are not offered, and a deep scan ignores the choice.
TEST_F(ScanWizard, OffersAllRecognisedPartitionsOrOne) {
    auto d = makeDialog();
    partition::PartitionLayout layout;
    layout.scheme = partition::PartitionScheme::Gpt;
    layout.partitions.resize(3);
    for (std::uint32_t i = 0; i < 3; ++i) layout.partitions[i].index = i;
    layout.partitions[0].filesystem = "FAT32";
    layout.partitions[2].filesystem = "NTFS";
    d->offerPartitions(layout);
    EXPECT_EQ(d->chosenPartition(), std::nullopt);
    QRadioButton* only = nullptr;
    for (auto* r : d->findChildren<QRadioButton*>())
        if (r->text() == "Only this partition:") only = r;
    ASSERT_NE(only, nullptr);
    auto* choice = d->findChild<QComboBox*>();
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->count(), 2);
    only->click();
    choice->setCurrentIndex(1);
    EXPECT_EQ(d->chosenPartition(), 2);
    d->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly)[1]->click();  // deep scan
    EXPECT_EQ(d->chosenPartition(), std::nullopt);
    d->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly)[2]->click();  // the search
    EXPECT_EQ(d->chosenPartition(), std::nullopt);
}

TEST_F(ScanWizard, OpensWithQuickScanAndNoFolder) {
    auto d = makeDialog();
    EXPECT_EQ(d->windowTitle(), "Scan");
    EXPECT_FALSE(d->isDeepScanSelected());
    EXPECT_FALSE(box(*d)->isChecked());
    EXPECT_EQ(folderLabel(*d), "No folder chosen yet");
    EXPECT_EQ(d->autoRecoverFolder(), "");
    EXPECT_TRUE(button(*d, "Start scan")->property("primary").toBool());
    bool namesDrive = false;
    for (auto* label : d->findChildren<QLabel*>())
        namesDrive |= label->text() == "Scan is read-only. Nothing on Portable SSD will be changed.";
    EXPECT_TRUE(namesDrive);

    // The three scan types exclude each other (the partition choice has radio buttons of its own).
    auto radios = d->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(radios.size(), 3);
    radios[1]->click();
    EXPECT_TRUE(d->isDeepScanSelected());
    EXPECT_FALSE(radios[0]->isChecked());
    EXPECT_TRUE(radios[2]->text().startsWith("Search for lost files - "));
    radios[2]->click();
    EXPECT_TRUE(d->isSearchSelected());
    EXPECT_FALSE(d->isDeepScanSelected() || radios[0]->isChecked());
}

TEST_F(ScanWizard, CheckingTheBoxWithoutAFolderAsksForOneAndACancelUnchecksIt) {
    auto d = makeDialog();
    script.answers = {""};
    box(*d)->click();
    EXPECT_EQ(script.pickerCalls, QStringList{"Auto-recover destination folder|"});
    EXPECT_FALSE(box(*d)->isChecked());
    EXPECT_EQ(d->autoRecoverFolder(), "");

    script.answers = {"/mnt/backup/found"};
    box(*d)->click();
    EXPECT_TRUE(box(*d)->isChecked());
    EXPECT_EQ(folderLabel(*d), "/mnt/backup/found");
    EXPECT_EQ(d->autoRecoverFolder(), "/mnt/backup/found");
    EXPECT_TRUE(script.warnings.isEmpty());
}

TEST_F(ScanWizard, AFolderOnTheScannedDriveIsRefusedAndThePreviousOneKept) {
    auto d = makeDialog();
    // None before: the warning, and the box stays unchecked.
    script.answers = {"/scanned/out"};
    box(*d)->click();
    EXPECT_EQ(script.warnings, QStringList{kSameDriveWarning});
    EXPECT_FALSE(box(*d)->isChecked());
    EXPECT_EQ(folderLabel(*d), "No folder chosen yet");

    // One before: it stays, and the picker starts at it.
    script.answers = {"/mnt/backup", "/scanned/other"};
    box(*d)->click();
    button(*d, "Choose folder...")->click();
    EXPECT_EQ(script.pickerCalls.last(), "Auto-recover destination folder|/mnt/backup");
    EXPECT_EQ(script.warnings.size(), 2);
    EXPECT_EQ(d->autoRecoverFolder(), "/mnt/backup");
}

TEST_F(ScanWizard, StartStoresTheFolderOnlyWhenAutoRecoveryIsOn) {
    {
        auto d = makeDialog();
        script.answers = {"/mnt/backup"};
        box(*d)->click();
        button(*d, "Start scan")->click();
        EXPECT_EQ(d->result(), QDialog::Accepted);
    }
    EXPECT_EQ(QSettings().value(kKey).toString(), "/mnt/backup");
    {
        // Shown again, but not switched on again.
        auto d = makeDialog();
        EXPECT_EQ(folderLabel(*d), "/mnt/backup");
        EXPECT_FALSE(box(*d)->isChecked());
        EXPECT_EQ(d->autoRecoverFolder(), "");
        // Checking the box with a folder asks for nothing.
        box(*d)->click();
        EXPECT_EQ(d->autoRecoverFolder(), "/mnt/backup");
        EXPECT_EQ(script.pickerCalls.size(), 1);
        box(*d)->click();
        button(*d, "Choose folder...")->click();  // picker cancelled: the folder stays
        EXPECT_EQ(folderLabel(*d), "/mnt/backup");
        button(*d, "Start scan")->click();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(d->autoRecoverFolder(), "");
    }
    EXPECT_EQ(QSettings().value(kKey).toString(), "/mnt/backup");
    {
        auto d = makeDialog();
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(d->result(), QDialog::Rejected);
    }
}

TEST_F(ScanWizard, ARememberedFolderOnTheDriveNowChosenIsNotOffered) {
    QSettings().setValue(kKey, "/scanned/recovered");
    QStringList checked;
    auto recordingCheck = [&](const QString& target, const QString& drive) {
        checked << target + "|" + drive;
        return fakeOtherDrive(target, drive);
    };
    {
        auto d = makeDialog(kDrive, recordingCheck);
        EXPECT_EQ(checked, QStringList{"/scanned/recovered|" + kDrive});
        EXPECT_EQ(folderLabel(*d), "No folder chosen yet");
        script.answers = {""};
        box(*d)->click();  // no folder: the picker opens, starting nowhere
        EXPECT_EQ(script.pickerCalls, QStringList{"Auto-recover destination folder|"});
        EXPECT_FALSE(box(*d)->isChecked());
    }
    // Still offered for another drive, and still stored.
    auto other = makeDialog("/dev/sdr", recordingCheck);
    EXPECT_EQ(folderLabel(*other), "/scanned/recovered");
    EXPECT_EQ(QSettings().value(kKey).toString(), "/scanned/recovered");
}

// The same with the platform's own check: a folder on a file system mounted from a loop device.
TEST_F(ScanWizard, ARememberedFolderOnAMountedVolumeOfTheDriveIsNotOffered) {
    TARNVIK_REQUIRE_TOOLS("mkfs.ext4", "truncate");
    TARNVIK_REQUIRE_LOOP_DEVICES();
    testkit::TempDir dir;
    const auto mountPoint = dir / "mnt";
    std::string error;
    const auto image = dir / "drive.img";
    auto loop = testkit::mount_new_ext4(image, 40, mountPoint, error);
    if (!loop) GTEST_SKIP() << "cannot mount an ext4 volume here: " << error;
    const QString folder = QString::fromStdString((mountPoint / "recovered").string());
    QDir().mkpath(folder);
    QSettings().setValue(kKey, folder);

    EXPECT_EQ(folderLabel(*std::make_unique<ScanWizardDialog>("Loop", QString::fromStdString(loop->node()), nullptr,
                                                              script.prompts())),
              "No folder chosen yet");
    // The image behind the loop device holds the folder too; another image does not.
    EXPECT_EQ(folderLabel(*std::make_unique<ScanWizardDialog>("Image", QString::fromStdString(image.string()), nullptr,
                                                              script.prompts())),
              "No folder chosen yet");
    const auto other = dir / "other.img";
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 1M " + testkit::shell_quote(other.string())));
    EXPECT_EQ(folderLabel(*std::make_unique<ScanWizardDialog>("Other", QString::fromStdString(other.string()), nullptr,
                                                              script.prompts())),
              folder);
}

}  // namespace
}  // namespace tarnvik::desktop
