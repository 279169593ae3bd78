// The same-drive check for outputs: drive letters on Windows, the platform's storage tracing elsewhere.
#include "desktop/services/TargetDriveCheck.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QFileInfo>
#include <QStorageInfo>

#include "os/IRawDevice.h"
#else
#include "os/FileSystemProbe.h"
#include "os/PlatformChecks.h"
#endif

namespace tarnvik::desktop {

#ifdef Q_OS_WIN

// Drive letters: the target's file system root against the letters of the drive's volumes.
bool targetIsOnOtherDrive(const QString& target, const QString& physicalPath) {
    if (physicalPath.isEmpty()) return true;
    const QFileInfo info(target);
    const QString existing = info.exists() ? info.absoluteFilePath() : info.absolutePath();
    const QString root = QStorageInfo(existing).rootPath();
    if (root.size() < 2 || root.at(1) != QLatin1Char(':')) return true;  // a share, a mount folder, or none
    const char letter = root.at(0).toUpper().toLatin1();
    const auto device = os::open_raw_device(physicalPath.toStdString());
    if (!device) return true;
    for (const auto& volume : device->volumes())
        if (volume.drive_letter && *volume.drive_letter == letter) return false;
    return true;
}

#else

// The platform's same-drive check: the file system that would hold the target traced down to
// the drives beneath it, so a target on a file system mounted from the drive is refused.
bool targetIsOnOtherDrive(const QString& target, const QString& physicalPath) {
    if (physicalPath.isEmpty()) return true;
    const std::string targetPath = target.toStdString();
    const std::string drivePath = physicalPath.toStdString();
    if (os::same_file(targetPath, drivePath)) return false;
    return os::target_is_on_other_drive(targetPath, drivePath);
}

#endif

}  // namespace tarnvik::desktop
