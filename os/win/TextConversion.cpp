// UTF-8 <-> UTF-16 through the Windows code-page API.
#include "os/win/TextConversion.h"

#include <climits>

#include <windows.h>

namespace tarnvik::os::win {

std::wstring to_wide(const std::string& utf8) {
    // The API takes its length as an int, so a longer string is refused whole instead of being cut
    // by the cast below.
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int in_length = static_cast<int>(utf8.size());
    // With no output buffer the call only measures. The explicit length keeps a terminating NUL
    // out of the count: the two bytes of "é" give 1.
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in_length, nullptr, 0);
    if (needed <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    const int written = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in_length, wide.data(), needed);
    if (written <= 0) return {};
    wide.resize(static_cast<std::size_t>(written));
    return wide;
}

std::string to_narrow(const wchar_t* utf16, int length) {
    if (!utf16 || utf16[0] == L'\0' || length == 0 || length < -1) return {};
    // For L"ab", length 2 measures 2 bytes, while length -1 measures 3, the NUL included, and the
    // pop below brings that back to 2.
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, utf16, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    const int written = ::WideCharToMultiByte(CP_UTF8, 0, utf16, length, narrow.data(), needed, nullptr, nullptr);
    if (written <= 0) return {};
    narrow.resize(static_cast<std::size_t>(written));
    // With length -1 the conversion includes the terminating NUL.
    if (!narrow.empty() && narrow.back() == '\0') narrow.pop_back();
    return narrow;
}

}  // namespace tarnvik::os::win
