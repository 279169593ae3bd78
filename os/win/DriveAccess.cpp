// Drive descriptors on Windows: none are handed over. The program runs elevated (its manifest
// asks for it) and opens the drives itself.
#include "os/DriveAccess.h"

#include <io.h>

namespace tarnvik::os {

DriveAccessOutcome open_drives_with_helper(const DriveOpenerCommand&, const std::vector<std::string>&) {
    DriveAccessOutcome outcome;
    outcome.status = DriveAccessStatus::Failed;
    outcome.message = "Drives are opened by the program itself when it runs as administrator.";
    return outcome;
}

bool accept_drive_descriptor(const std::string&, int fd) {
    if (fd >= 0) ::_close(fd);
    return false;
}

bool holds_drive_descriptor(const std::string&) { return false; }

void forget_drive_descriptor(const std::string&) {}

int duplicate_drive_descriptor(const std::string&, bool) { return -1; }

}  // namespace tarnvik::os
