// The dialog shown before a scan: quick or deep, and optionally a folder on another drive into
// which every found file is recovered as it is found. It starts nothing itself; whoever runs it
// reads the choices after it was accepted.
#pragma once

#include <functional>

#include <QDialog>
#include <QString>

#include "desktop/views/SameDriveWarning.h"
#include "desktop/views/UserPrompts.h"

class QCheckBox;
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
    // The chosen folder while automatic recovery is switched on, else an empty string.
    QString autoRecoverFolder() const;

private:
    void updateFolderLabel();
    void onAutoRecoverToggled(bool checked);
    void chooseFolder();
    void onStartClicked();

    UserPrompts prompts_;
    OtherDriveCheck isOnOtherDrive_;
    QRadioButton* quickButton_ = nullptr;
    QRadioButton* deepButton_ = nullptr;
    QCheckBox* autoRecoverBox_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QString folder_;  // empty when none is chosen
    QString physicalPath_;
};

}  // namespace tarnvik::desktop
