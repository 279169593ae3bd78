// Terminal checks on Windows: a console handle. (_isatty would also say yes for the NUL device.)
#include "os/Terminal.h"

#include <windows.h>

namespace tarnvik::os {
namespace {

bool is_console(DWORD which) {
    HANDLE h = ::GetStdHandle(which);
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

}  // namespace

bool standard_error_is_terminal() { return is_console(STD_ERROR_HANDLE); }

unsigned standard_error_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}

}  // namespace tarnvik::os
