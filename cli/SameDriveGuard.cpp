// The refusal message for outputs that would land on the source drive.
#include "cli/SameDriveGuard.h"

#include <iostream>

#include "os/PlatformChecks.h"

namespace tarnvik::cli {

bool refuse_if_on_source(const std::string& source, const std::string& output) {
    if (os::target_is_on_other_drive(output, source)) return false;
    std::cerr << "tarnvik: refusing to write to " << output << ": it is on the same drive as the source " << source
              << "; writing there can overwrite the data being read -- choose a location on a separate drive\n";
    return true;
}

}  // namespace tarnvik::cli
