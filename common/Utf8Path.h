// Narrow paths are UTF-8 on every platform; these convert between them and std::filesystem
// paths without going through the platform's narrow code page (which is not UTF-8 on Windows).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnvik {

inline std::filesystem::path utf8_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

}  // namespace tarnvik
