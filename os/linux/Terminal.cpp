/*
 * Tells whether standard error is a terminal and how many columns it has, 0 when the size cannot
 * be read.
 */
#include "os/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tarnvik::os {

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

unsigned standard_error_columns() {
    winsize size{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace tarnvik::os
