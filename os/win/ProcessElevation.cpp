// The administrator check through the process token.
#include "os/win/ProcessElevation.h"

#include <windows.h>

namespace tarnvik::os::win {

bool process_is_elevated() {
    HANDLE token = nullptr;
    // GetCurrentProcess returns a pseudo-handle that needs no closing, but the token is a real
    // handle, so every path after this line has to close it.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD returned = 0;
    const BOOL read = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &returned);
    ::CloseHandle(token);
    return read && elevation.TokenIsElevated != 0;
}

}  // namespace tarnvik::os::win
