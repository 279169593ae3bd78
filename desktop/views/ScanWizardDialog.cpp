#include "desktop/views/ScanWizardDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>

#include "desktop/services/TargetDriveCheck.h"
#include "desktop/views/SameDriveWarning.h"
#include "desktop/views/ThemeLooks.h"

namespace tarnvik::desktop {
namespace {

const QString kFolderKey = QStringLiteral("autoRecover/folder");

}  // namespace

ScanWizardDialog::ScanWizardDialog(const QString& title, const QString& physicalPath, QWidget* parent,
                                   UserPrompts prompts, OtherDriveCheck isOnOtherDrive)
    : QDialog(parent),
      prompts_(std::move(prompts)),
      isOnOtherDrive_(isOnOtherDrive ? std::move(isOnOtherDrive) : OtherDriveCheck(targetIsOnOtherDrive)),
      physicalPath_(physicalPath) {
    setWindowTitle(QStringLiteral("Scan"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Choose a scan type:"), this));
    // Both radio buttons have the dialog as parent, so they exclude each other.
    quickButton_ = new QRadioButton(QStringLiteral("Quick Scan - fast, metadata-driven. Usually seconds."), this);
    quickButton_->setChecked(true);
    layout->addWidget(quickButton_);
    deepButton_ = new QRadioButton(
        QStringLiteral("Deep Scan - thorough, sector-level signature carving. Can take hours on large or damaged drives."),
        this);
    layout->addWidget(deepButton_);
    auto* readOnly = new QLabel(QStringLiteral("Scan is read-only. Nothing on %1 will be changed.").arg(title), this);
    readOnly->setWordWrap(true);
    layout->addWidget(readOnly);

    autoRecoverBox_ = new QCheckBox(QStringLiteral("Recover each file to a folder automatically as it's found"), this);
    layout->addWidget(autoRecoverBox_);
    auto* folderRow = new QHBoxLayout;
    folderLabel_ = new QLabel(this);
    folderLabel_->setWordWrap(true);
    folderRow->addWidget(folderLabel_, 1);
    auto* chooseButton = new QPushButton(QStringLiteral("Choose folder..."), this);
    folderRow->addWidget(chooseButton);
    layout->addLayout(folderRow);

    auto* buttons = new QDialogButtonBox(this);
    auto* startButton = buttons->addButton(QStringLiteral("Start scan"), QDialogButtonBox::AcceptRole);
    markPrimary(startButton);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);

    // The stored folder may come from a scan of another drive and lie on this one.
    folder_ = QSettings().value(kFolderKey).toString();
    if (!folder_.isEmpty() && !isOnOtherDrive_(folder_, physicalPath_)) folder_.clear();
    updateFolderLabel();

    connect(autoRecoverBox_, &QCheckBox::toggled, this, &ScanWizardDialog::onAutoRecoverToggled);
    connect(chooseButton, &QPushButton::clicked, this, &ScanWizardDialog::chooseFolder);
    connect(startButton, &QPushButton::clicked, this, &ScanWizardDialog::onStartClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool ScanWizardDialog::isDeepScanSelected() const { return deepButton_->isChecked(); }

QString ScanWizardDialog::autoRecoverFolder() const { return autoRecoverBox_->isChecked() ? folder_ : QString(); }

void ScanWizardDialog::updateFolderLabel() {
    folderLabel_->setText(folder_.isEmpty() ? QStringLiteral("No folder chosen yet") : folder_);
}

void ScanWizardDialog::onAutoRecoverToggled(bool checked) {
    if (!checked || !folder_.isEmpty()) return;
    chooseFolder();
    if (folder_.isEmpty()) autoRecoverBox_->setChecked(false);
}

void ScanWizardDialog::chooseFolder() {
    const QString picked = prompts_.existingDirectory
                               ? prompts_.existingDirectory(this, QStringLiteral("Auto-recover destination folder"), folder_)
                               : QString();
    if (!picked.isEmpty()) {
        if (isOnOtherDrive_(picked, physicalPath_)) {
            folder_ = picked;
        } else {
            warnSameDrive(prompts_, this, OutputKind::Folder);
        }
    }
    updateFolderLabel();
}

void ScanWizardDialog::onStartClicked() {
    if (autoRecoverBox_->isChecked()) QSettings().setValue(kFolderKey, folder_);
    accept();
}

}  // namespace tarnvik::desktop
