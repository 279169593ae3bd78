#include "os/Terminal.h"

#include <unistd.h>

namespace tarnvik::os {

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace tarnvik::os
