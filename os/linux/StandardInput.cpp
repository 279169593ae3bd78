/*
 * Reports whether standard input is attached to a terminal, using isatty.
 */
#include "os/StandardInput.h"

#include <unistd.h>

namespace tarnvik::os {

bool standard_input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace tarnvik::os
