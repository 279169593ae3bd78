// Terminal checks on Linux.
#include <unistd.h>

#include "os/Terminal.h"

namespace tarnvik::os {

bool standard_input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace tarnvik::os
