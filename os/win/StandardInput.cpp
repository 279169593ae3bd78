// Whether standard input is a console on Windows. (_isatty would also say yes for the NUL device.)
#include "os/StandardInput.h"

#include <windows.h>

namespace tarnvik::os {

bool standard_input_is_terminal() {
    HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

}  // namespace tarnvik::os
