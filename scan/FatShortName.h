// The 8.3 short name of a FAT directory entry as text, and the checksum by which long-name
// entries name the short entry they belong to.
#pragma once

#include <cstdint>
#include <string>

namespace tarnvik::scan {

// The name of a 32-byte short-name slot, in UTF-8. Spaces are dropped wherever they stand and
// "." comes only before a non-empty extension; the lower-case flags of byte 12 are applied; a
// first byte 0x05 stands for 0xE5; bytes above 127 are read as code page 437. The first byte
// of a deleted slot is lost: first_byte replaces it (0 gives "?").
std::string fat_short_name(const std::uint8_t* slot, std::uint8_t first_byte = 0);

// The checksum of the 11 name bytes as stored, which every long-name entry of the name repeats.
std::uint8_t fat_short_name_checksum(const std::uint8_t* name11);

}  // namespace tarnvik::scan
