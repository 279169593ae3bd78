// Texts of the same-drive warning for each kind of output.
#include "desktop/views/SameDriveWarning.h"

#include "operations/SameDriveGuard.h"

namespace tarnvik::desktop {

bool isOnOtherDrive(const QString& target, const QString& physicalPath) {
    return operations::output_place(physicalPath.toStdString(), target.toStdString()) ==
           operations::OutputPlace::OtherDrive;
}

void warnSameDrive(const UserPrompts& prompts, QWidget* parent, OutputKind kind) {
    if (!prompts.warning) return;
    QString text;
    switch (kind) {
    case OutputKind::Folder:
        text = QStringLiteral(
            "That folder is on the same drive you're scanning. Recovering files there can "
            "overwrite the data being recovered -- pick a folder on a separate drive.");
        break;
    case OutputKind::File:
        text = QStringLiteral(
            "That file is on the same drive you're scanning. Recovering files there can "
            "overwrite the data being recovered -- pick a location on a separate drive.");
        break;
    case OutputKind::Image:
        text = QStringLiteral(
            "That image file is on the same drive you're cloning. Cloning onto the source drive "
            "can overwrite the data being cloned -- pick a location on a separate drive.");
        break;
    }
    prompts.warning(parent, QStringLiteral("Choose a different destination"), text);
}

}  // namespace tarnvik::desktop
