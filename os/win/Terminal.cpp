#include "os/Terminal.h"

#include <cstdio>
#include <io.h>

namespace tarnvik::os {

bool standard_error_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace tarnvik::os
