// Raw access to drives for a program that runs as the user. A privileged helper opens the
// drives read-only and hands the descriptors to this process, which keeps them for the rest of
// its life (or until the drive goes away): open_raw_device reads a drive through the descriptor
// held for its path. Two helpers give such descriptors: the udisks daemon (the desktop asks it
// over D-Bus and hands the descriptor in with accept_drive_descriptor), and the program's own
// drive opener started through a launcher such as pkexec (open_drives_with_helper).
// Implemented per platform; on Windows the program runs elevated and nothing is handed over.
#pragma once

#include <string>
#include <vector>

namespace tarnvik::os {

enum class DriveAccessStatus {
    Granted,    // the helper ran; see granted and refused for each drive
    Cancelled,  // the user dismissed the authentication
    Failed,     // authentication failed or the helper could not do its work: message says why
};

struct DriveRefusal {
    std::string path;
    std::string reason;  // for people: "not a block device", "No such file or directory"
};

struct DriveAccessOutcome {
    DriveAccessStatus status = DriveAccessStatus::Failed;
    std::vector<std::string> granted;   // paths whose descriptors are now held
    std::vector<DriveRefusal> refused;  // paths the helper would not or could not open
    std::string message;                // Failed: why, for people
};

// How the drive opener is started: launcher (for instance {"pkexec"}; empty to run the opener
// as this process is) followed by the opener's absolute path and the drive paths.
struct DriveOpenerCommand {
    std::vector<std::string> launcher;
    std::string opener;
};

// The launcher's exit codes that mean the user dismissed the authentication dialog, and that
// authorisation was not obtained (pkexec's conventions).
inline constexpr int kLauncherDismissed = 126;
inline constexpr int kLauncherNotAuthorized = 127;

// Runs the opener for paths and keeps the descriptors it hands back. Blocks until the opener
// (and the authentication before it) has ended.
DriveAccessOutcome open_drives_with_helper(const DriveOpenerCommand& command, const std::vector<std::string>& paths);

// Takes over fd, a read-only descriptor of the drive at path opened by someone who may (the
// udisks daemon), replacing one held before. False, with fd closed, where descriptors are not
// handed over (Windows).
bool accept_drive_descriptor(const std::string& path, int fd);

// Whether a descriptor is held for path.
bool holds_drive_descriptor(const std::string& path);

// Closes the descriptor held for path, if any: the drive was removed, and a drive that comes
// back under its name is another medium.
void forget_drive_descriptor(const std::string& path);

// A duplicate of the descriptor held for path (the caller owns it), or -1 when none is held.
// A descriptor of a block device that no longer is the one at path is forgotten instead.
// direct asks for the one opened for unbuffered reads, which only the drive opener gives.
int duplicate_drive_descriptor(const std::string& path, bool direct = false);

}  // namespace tarnvik::os
