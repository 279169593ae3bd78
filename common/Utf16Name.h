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

}  // namespace tarnvik
