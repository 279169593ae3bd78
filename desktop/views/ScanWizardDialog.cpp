#include "desktop/views/ScanWizardDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>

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
      isOnOtherDrive_(isOnOtherDrive ? std::move(isOnOtherDrive) : OtherDriveCheck(desktop::isOnOtherDrive)),
      physicalPath_(physicalPath) {
    showCheckIndicators(this);
    setWindowTitle(QStringLiteral("Scan"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Choose a scan type:"), this));
    quickButton_ = new QRadioButton(QStringLiteral("Quick Scan - fast, metadata-driven. Usually seconds."), this);
    quickButton_->setChecked(true);
    layout->addWidget(quickButton_);
    deepButton_ = new QRadioButton(QStringLiteral("Deep Scan - thorough, sector-level signature carving. Can take "
                                                  "hours on large or damaged drives."),
                                   this);
    layout->addWidget(deepButton_);
    searchButton_ = new QRadioButton(QStringLiteral("Search for lost files - lost partitions and formatted volumes, "
                                                    "with their folders. Takes as long as a deep scan."),
                                     this);
    searchButton_->setToolTip(
        QStringLiteral("Reads the whole drive once for volumes whose partition table or boot "
                       "sector is gone, and rebuilds the folders and files of volumes that "
                       "were formatted over from what their metadata left behind."));
    layout->addWidget(searchButton_);
    // A group of their own, so that the arrow keys move between the scan types and not into the
    // partition choice laid out between them.
    auto* scanTypes = new QButtonGroup(this);
    scanTypes->addButton(quickButton_);
    scanTypes->addButton(deepButton_);
    scanTypes->addButton(searchButton_);

    partitionChoice_ = new QWidget(this);
    auto* partitionLayout = new QHBoxLayout(partitionChoice_);
    partitionLayout->setContentsMargins(24, 0, 0, 0);
    auto* allButton = new QRadioButton(QStringLiteral("All recognised partitions"), partitionChoice_);
    allButton->setChecked(true);
    onePartitionButton_ = new QRadioButton(QStringLiteral("Only this partition:"), partitionChoice_);
    partitionBox_ = new QComboBox(partitionChoice_);
    partitionBox_->setEnabled(false);
    auto* partitionButtons = new QButtonGroup(partitionChoice_);
    partitionButtons->addButton(allButton);
    partitionButtons->addButton(onePartitionButton_);
    partitionLayout->addWidget(allButton);
    partitionLayout->addWidget(onePartitionButton_);
    partitionLayout->addWidget(partitionBox_, 1);
    partitionChoice_->hide();
    // Under the quick scan it belongs to, before the deep scan.
    layout->insertWidget(layout->indexOf(deepButton_), partitionChoice_);
    connect(onePartitionButton_, &QRadioButton::toggled, partitionBox_, &QComboBox::setEnabled);
    connect(quickButton_, &QRadioButton::toggled, partitionChoice_, &QWidget::setEnabled);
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

bool ScanWizardDialog::isSearchSelected() const { return searchButton_->isChecked(); }

QString ScanWizardDialog::autoRecoverFolder() const { return autoRecoverBox_->isChecked() ? folder_ : QString(); }

void ScanWizardDialog::offerPartitions(const partition::PartitionLayout& layout) {
    if (layout.scheme == partition::PartitionScheme::None) return;
    partitionBox_->clear();
    for (const auto& p : layout.partitions)
        if (!p.filesystem.empty())
            partitionBox_->addItem(QStringLiteral("#%1: %2 (%3 sectors)")
                                       .arg(p.index)
                                       .arg(QString::fromStdString(p.filesystem))
                                       .arg(p.sector_count),
                                   static_cast<int>(p.index));
    partitionChoice_->setVisible(partitionBox_->count() > 0);
}

std::optional<int> ScanWizardDialog::chosenPartition() const {
    if (!quickButton_->isChecked() || partitionChoice_->isHidden() || !onePartitionButton_->isChecked() ||
        partitionBox_->currentIndex() < 0)
        return std::nullopt;
    return partitionBox_->currentData().toInt();
}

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
                               ? prompts_.existingDirectory(this, QStringLiteral("Auto-recover destination folder"),
                                                            folder_)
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
