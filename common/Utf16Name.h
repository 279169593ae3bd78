// UTF-16 names (GPT partition names, NTFS file names) folded to 7-bit text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnvik {

// Reads little-endian code units while a whole unit lies inside the first byte_count bytes,
// stopping at the first unit 0. Units below 128 are kept as that character; every other unit
// (each half of a surrogate pair too) becomes "?".
std::string utf16_to_narrow_name(const std::uint8_t* bytes, std::size_t byte_count);

// UTF-16 code units to UTF-8: surrogate pairs are joined, an unpaired surrogate becomes U+FFFD.
// All count units are converted, 0 included; trimming padding is the caller's business.
std::string utf16_to_utf8(const std::uint16_t* units, std::size_t count);

}  // namespace tarnvik
