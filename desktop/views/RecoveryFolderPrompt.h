// Asking where selected files are recovered to: the folder picker, the refusal of a folder on
// the drive being read, and the question that confirms the recovery.
#pragma once

#include <QString>

#include "desktop/views/SameDriveWarning.h"
#include "desktop/views/UserPrompts.h"

namespace tarnvik::desktop {

// The folder the user picked (starting at startFolder) and confirmed for fileCount files; empty
// when they cancelled, refused, or picked a folder on the drive at physicalPath (then warned).
QString askRecoveryFolder(const UserPrompts& prompts, QWidget* parent, const OtherDriveCheck& isOnOtherDrive,
                          const QString& physicalPath, const QString& startFolder, qsizetype fileCount);

}  // namespace tarnvik::desktop
