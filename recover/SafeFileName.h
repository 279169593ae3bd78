// Names read from a damaged disk are outside input: this turns one into a single file-name
// component that every target file system accepts and that cannot climb out of its folder.
#pragma once

#include <string>
#include <string_view>

namespace tarnvik::recover {

// Longest name produced, in bytes: the 255-byte limit of the usual Linux file systems, which
// also keeps within the 255 UTF-16 units of NTFS and exFAT (no character takes fewer bytes
// in UTF-8 than units in UTF-16).
inline constexpr std::size_t kMaxSafeNameBytes = 255;

// Predictable changes, in order: bytes that are not valid UTF-8, control characters (C0, DEL
// and C1), the bidirectional controls (U+202A to U+202E, U+2066 to U+2069, which make
// "gpj.exe" look like "exe.jpg") and < > : " / \ | ? * become "_"; a name over kMaxSafeNameBytes is shortened at a
// character boundary (its extension kept when short); trailing dots and spaces become "_" (so
// "." and ".." cannot survive); an empty name becomes "_"; a reserved device name (CON,
// nul.txt, ...) gets a "_" in front.
std::string safe_file_name(std::string_view name);

// The n-th alternative of a safe name for the no-replace numbering: "_n" before its extension
// (n 0 gives it unchanged), the name shortened first so that the result stays within
// kMaxSafeNameBytes.
std::string numbered_safe_name(const std::string& safe, unsigned n);

}  // namespace tarnvik::recover
