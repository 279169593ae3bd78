// Byte offsets of the header of an NTFS MFT file record (a "FILE" record), and its flags.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvik::scan::mft_record {

inline constexpr std::size_t magic = 0x00;  // 4 bytes, "FILE"
// 16 bits each: where the update sequence array lies, and its entries: the sequence number,
// then the saved last two bytes of each stride.
inline constexpr std::size_t usa_offset = 0x04;
inline constexpr std::size_t usa_count = 0x06;
// 16 bits: advanced each time the record is freed, so a reference to the record (which
// carries the number in its top 16 bits) tells which life of the record it meant.
inline constexpr std::size_t sequence_number = 0x10;
inline constexpr std::size_t first_attribute = 0x14;  // 16 bits
inline constexpr std::size_t flags = 0x16;            // 16 bits, the flag_ values below
inline constexpr std::size_t used_size = 0x18;        // 32 bits: bytes in use, the end marker's included
inline constexpr std::size_t allocated_size = 0x1C;   // 32 bits: the record size
// 64 bits: in an extension record the base record's reference (its number in the low 48
// bits), in a base record 0.
inline constexpr std::size_t base_record = 0x20;
// The fields above end before this; the update sequence array usually starts here.
inline constexpr std::size_t header_size = 0x30;

// The update sequence covers strides of 512 bytes, whatever the sector size.
inline constexpr std::size_t stride = 512;

inline constexpr std::uint16_t flag_in_use = 0x0001;  // clear in a deleted record
inline constexpr std::uint16_t flag_directory = 0x0002;

}  // namespace tarnvik::scan::mft_record
