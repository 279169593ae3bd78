// The same-drive check for outputs, one rule on every platform: the output is not the drive or
// image itself, and the file system that would hold it is traced down to the drives beneath it
// (volume extents on Windows, so a folder-mounted or spanned volume counts as well as a drive
// letter), so a target on a file system of the drive is refused.
#include "desktop/services/TargetDriveCheck.h"

#include "os/FileSystemProbe.h"
#include "os/PlatformChecks.h"

namespace tarnvik::desktop {

bool targetIsOnOtherDrive(const QString& target, const QString& physicalPath) {
    if (physicalPath.isEmpty()) return true;
    const std::string targetPath = target.toStdString();
    const std::string drivePath = physicalPath.toStdString();
    if (os::same_file(targetPath, drivePath)) return false;
    return os::target_is_on_other_drive(targetPath, drivePath);
}

}  // namespace tarnvik::desktop
