// Whether this process runs with an elevated token (administrator rights in effect), which
// opening drives for raw reading needs.
#pragma once

namespace tarnvik::os::win {

// False when the token cannot be opened or read.
bool process_is_elevated();

}  // namespace tarnvik::os::win
