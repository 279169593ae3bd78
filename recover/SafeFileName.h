// Names read from a damaged disk are outside input: this turns one into a single file-name
// component that every target file system accepts and that cannot climb out of its folder.
#pragma once

#include <string>
#include <string_view>

namespace tarnvik::recover {

// Longest name produced, in bytes; leaves room for a "_n" numbering suffix within the
// 255-byte (or 255 UTF-16 unit) limits of the usual file systems.
inline constexpr std::size_t kMaxSafeNameBytes = 240;

// Predictable changes, in order: bytes that are not valid UTF-8, control characters and
// < > : " / \ | ? * become "_"; a name over kMaxSafeNameBytes is shortened (its extension
// kept when short); trailing dots and spaces become "_" (so "." and ".." cannot survive);
// an empty name becomes "_"; a reserved device name (CON, nul.txt, ...) gets a "_" in front.
std::string safe_file_name(std::string_view name);

}  // namespace tarnvik::recover
