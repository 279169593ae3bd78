/*
 * Compares an output path with the source, first as a file and then by drive, and prints the
 * reason when it refuses.
 */
#include "cli/SameDriveGuard.h"

#include <iostream>

#include "os/FileSystemProbe.h"
#include "os/PlatformChecks.h"

namespace tarnvik::cli {

bool refuse_if_on_source(const std::string& source, const std::string& output, const std::string& what) {
    if (os::same_file(source, output)) {
        std::cerr << "tarnvik: the " << what << " is the source itself: " << output << "\n";
        return true;
    }
    // Only a positive answer lets the output through; anything else is refused.
    if (os::target_is_on_other_drive(output, source)) return false;
    std::cerr << "tarnvik: the " << what << " would lie on the drive being read (" << source
              << "); choose a location on another drive: " << output << "\n";
    return true;
}

}  // namespace tarnvik::cli
