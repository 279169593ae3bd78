// Path questions on Windows: the device namespaces by their prefixes, file identity by volume
// serial number and file index.
#include "os/FileSystemProbe.h"

// windows.h first, on its own: the headers after it need its types.
#include <windows.h>

#include <optional>

#include "os/win/TextConversion.h"

namespace tarnvik::os {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool starts_with_ci(const std::string& s, std::size_t at, const char* word) {
    for (std::size_t i = 0; word[i]; ++i) {
        if (at + i >= s.size()) return false;
        char c = s[at + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return true;
}

// "\\.\anything" (devices and volumes), and "\\?\" paths other than "\\?\X:..." and
// "\\?\UNC\...", which name files; both separators count.
bool names_device(const std::string& p) {
    if (p.size() < 4 || !is_separator(p[0]) || !is_separator(p[1]) || !is_separator(p[3])) return false;
    if (p[2] == '.') return true;
    if (p[2] != '?') return false;
    if (p.size() >= 6 && is_letter(p[4]) && p[5] == ':') return false;
    if (starts_with_ci(p, 4, "UNC") && p.size() > 7 && is_separator(p[7])) return false;
    return true;
}

std::optional<BY_HANDLE_FILE_INFORMATION> identity_of(const std::string& path) {
    const std::wstring wide = win::to_wide(path);
    if (wide.empty()) return std::nullopt;
    // No access rights needed to read the identity; directories need backup semantics.
    HANDLE h = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    return info;
}

// What the path's handle is (FILE_TYPE_DISK for files, drives and volumes); FILE_TYPE_UNKNOWN
// when it does not open.
DWORD file_type_of(const std::string& path) {
    const std::wstring wide = win::to_wide(path);
    if (wide.empty()) return FILE_TYPE_UNKNOWN;
    HANDLE h = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FILE_TYPE_UNKNOWN;
    const DWORD type = ::GetFileType(h);
    ::CloseHandle(h);
    return type;
}

// An existing path whose handle is a character device or a pipe rather than a disk file (the
// host's /dev/null seen through wine's Z: drive, say).
bool opens_as_device(const std::string& path) {
    const DWORD type = file_type_of(path);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

}  // namespace

bool path_names_device(const std::string& given_path, const std::string& resolved_path) {
    // The prefixes first: nothing in a device namespace is ever opened here.
    if (names_device(given_path) || names_device(resolved_path)) return true;
    return opens_as_device(resolved_path);
}

bool is_character_device(const std::string& path) { return file_type_of(path) == FILE_TYPE_CHAR; }

bool same_file(const std::string& a, const std::string& b) {
    const auto ia = identity_of(a);
    const auto ib = identity_of(b);
    return ia && ib && ia->dwVolumeSerialNumber == ib->dwVolumeSerialNumber &&
           ia->nFileIndexHigh == ib->nFileIndexHigh && ia->nFileIndexLow == ib->nFileIndexLow;
}

}  // namespace tarnvik::os
