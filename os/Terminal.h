// Whether the process's standard error is an interactive terminal, so that commands know when a
// self-overwriting progress line makes sense.
#pragma once

namespace tarnvik::os {

bool standard_error_is_terminal();
// The width of the terminal that standard error is, in columns; 0 when it is none or says none.
unsigned standard_error_columns();

}  // namespace tarnvik::os
