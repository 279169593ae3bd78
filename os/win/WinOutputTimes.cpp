// Times of created files and folders on Windows, FILETIME being the engine's own tick count.
#include "os/OutputTimes.h"

// windows.h first, on its own: the headers after it need its types.
#include <windows.h>

#include "os/win/TextConversion.h"
#include "os/win/WinFileTimes.h"

namespace tarnvik::os {

bool set_handle_times(HANDLE handle, const OutputTimes& times) {
    if (!times.any()) return true;
    const auto filetime = [](FileTime t) {
        FILETIME f{};
        f.dwLowDateTime = static_cast<DWORD>(t.ticks());
        f.dwHighDateTime = static_cast<DWORD>(t.ticks() >> 32);
        return f;
    };
    const FILETIME created = filetime(times.created), accessed = filetime(times.accessed),
                   modified = filetime(times.modified);
    // A null time is left as it is.
    return ::SetFileTime(handle, times.created.known() ? &created : nullptr,
                         times.accessed.known() ? &accessed : nullptr, times.modified.known() ? &modified : nullptr) != 0;
}

bool set_folder_times(const std::string& path, const OutputTimes& times) {
    if (!times.any()) return true;
    const std::wstring wide = win::to_wide(path);
    if (wide.empty()) return false;
    // Folders open only with backup semantics; a junction or link is opened as itself.
    HANDLE h = ::CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = set_handle_times(h, times);
    ::CloseHandle(h);
    return ok;
}

}  // namespace tarnvik::os
