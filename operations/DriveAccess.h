// Asking for raw access to drives for a program that runs as the user: where the drive opener
// and its launcher are, and running it. The descriptors
// given (by the opener, or by the udisks daemon through the desktop) are kept by the platform
// layer and used by every later opening of those drives.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "os/DriveAccess.h"

namespace tarnvik::operations {

using os::DriveAccessOutcome;
using os::DriveAccessStatus;
using os::DriveOpenerCommand;
using os::DriveRefusal;

// The file name of the drive opener, and the launcher that runs it as root.
inline constexpr const char* kDriveOpenerName = "tarnvik-open-drives";
inline constexpr const char* kDriveOpenerLauncher = "pkexec";

// tarnvik-open-drives in program_dir (a build tree), else where the package installs it,
// started through pkexec from PATH; nullopt when the opener or pkexec is missing.
std::optional<DriveOpenerCommand> find_drive_opener(const std::string& program_dir);

// Runs the opener for paths and keeps what it hands back; blocks until it has ended.
DriveAccessOutcome open_drives(const DriveOpenerCommand& command, const std::vector<std::string>& paths);

// Keeps fd, a read-only descriptor of the drive at path that the udisks daemon opened.
bool keep_drive_descriptor(const std::string& path, int fd);

}  // namespace tarnvik::operations
