// UTF-16 names from disk (GPT partition names, NTFS, exFAT and FAT long file names) as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnvik {

// Code units to UTF-8: a high surrogate followed by a low one gives one character, any other
// surrogate U+FFFD. All count units are converted, 0 included; callers cut the name first.
std::string utf16_to_utf8(const std::uint16_t* units, std::size_t count);

// Reads little-endian code units while a whole unit lies inside the first byte_count bytes,
// stopping at the first unit 0, and gives them as UTF-8 (see utf16_to_utf8).
std::string utf16_to_narrow_name(const std::uint8_t* bytes, std::size_t byte_count);

}  // namespace tarnvik
