// The dialog shown before a scan: quick or deep, and optionally a folder on another drive into
// which every found file is recovered as it is found. It starts nothing itself; whoever runs it
// reads the choices after it was accepted.
#pragma once

#include <functional>
#include <optional>

#include <QDialog>
#include <QString>

#include "desktop/views/SameDriveWarning.h"
#include "desktop/views/UserPrompts.h"
#include "partition/PartitionLayout.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

namespace tarnvik::desktop {

class ScanWizardDialog : public QDialog {
    Q_OBJECT
public:
    using OtherDriveCheck = desktop::OtherDriveCheck;

    // title names the drive in the dialog; physicalPath is the drive the folder must not lie on.
    // The folder stored by the last accepted scan is offered again only when it passes that check.
    ScanWizardDialog(const QString& title, const QString& physicalPath, QWidget* parent = nullptr,
                     UserPrompts prompts = UserPrompts::platform(), OtherDriveCheck isOnOtherDrive = {});

    bool isDeepScanSelected() const;
    // The search for lost files: the quick scan with the lost-volume search over the whole drive.
    bool isSearchSelected() const;
    // The chosen folder while automatic recovery is switched on, else an empty string.
    QString autoRecoverFolder() const;

    // For a drive or image with a partition table: offers the quick scan of every recognised
    // partition (chosen at first) or of one of them. Partitions without a recognised file system
    // are not offered; a layout without any changes nothing.
    void offerPartitions(const partition::PartitionLayout& layout);
    // The one partition to quick-scan, by index; none for all of them (and for a deep scan or a
    // search).
    std::optional<int> chosenPartition() const;

private:
    QWidget* partitionChoice_ = nullptr;  // hidden until partitions are offered
    QRadioButton* onePartitionButton_ = nullptr;
    QComboBox* partitionBox_ = nullptr;
    void updateFolderLabel();
    void onAutoRecoverToggled(bool checked);
    void chooseFolder();
    void onStartClicked();

    UserPrompts prompts_;
    OtherDriveCheck isOnOtherDrive_;
    QRadioButton* quickButton_ = nullptr;
    QRadioButton* deepButton_ = nullptr;
    QRadioButton* searchButton_ = nullptr;
    QCheckBox* autoRecoverBox_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QString folder_;  // empty when none is chosen
    QString physicalPath_;
};

}  // namespace tarnvik::desktop
