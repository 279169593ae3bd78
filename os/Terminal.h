// Whether the process's standard error is an interactive terminal, so that commands know when a
// self-overwriting progress line makes sense.
#pragma once

namespace tarnvik::os {

bool standard_error_is_terminal();

}  // namespace tarnvik::os
