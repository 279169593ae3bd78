// Whether an output location (an image file, an auto-recover folder) is safely off the drive
// being read.
#pragma once

#include <QString>

namespace tarnvik::desktop {

// True when writing at target cannot land on the drive at physicalPath. Also true whenever it
// cannot be told (an empty physicalPath, storage that cannot be traced to a drive, a drive that
// cannot be opened): only a proven match refuses a target. May open the drive; blocks for it.
bool targetIsOnOtherDrive(const QString& target, const QString& physicalPath);

}  // namespace tarnvik::desktop
