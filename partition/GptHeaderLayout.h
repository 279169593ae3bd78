// Byte offsets of the GPT header fields that the reader checks or uses and the test tables write.
#pragma once

#include <cstddef>

namespace tarnvik::partition::gpt_header {

inline constexpr std::size_t signature = 0x00;        // 8 bytes, "EFI PART"
inline constexpr std::size_t revision = 0x08;         // 32 bits
inline constexpr std::size_t header_size = 0x0C;      // 32 bits: the bytes the CRC covers
inline constexpr std::size_t header_crc = 0x10;       // 32 bits, computed with this field zeroed
inline constexpr std::size_t my_lba = 0x18;           // 64 bits: where this copy of the header lies
inline constexpr std::size_t entry_array_lba = 0x48;  // 64 bits
inline constexpr std::size_t entry_count = 0x50;      // 32 bits
inline constexpr std::size_t entry_size = 0x54;       // 32 bits: the stride of the entry array
inline constexpr std::size_t min_size = 0x5C;         // where the fields end; header_size is at least this

}  // namespace tarnvik::partition::gpt_header
