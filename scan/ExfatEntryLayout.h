// Byte offsets and values of the 32-byte exFAT directory entries that the parser reads and the
// test volumes write: what all entries share, then the file, stream extension, file name and
// allocation bitmap entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvik::scan::exfat_entry {

inline constexpr std::size_t size = 32;

// 8 bits: in_use, and below it the type of entry; each entry's type is given with in_use clear.
inline constexpr std::size_t entry_type = 0x00;
inline constexpr std::uint8_t in_use = 0x80;     // clear in a deleted entry
inline constexpr std::uint8_t type_mask = 0x7F;  // the type, whether in use or not

}  // namespace tarnvik::scan::exfat_entry

// The first entry of a file's set; the stream extension and the file-name entries follow it.
namespace tarnvik::scan::exfat_file {

inline constexpr std::uint8_t type = 0x05;
inline constexpr std::size_t secondary_count = 0x01;  // 8 bits: the entries of the set after this one
inline constexpr std::size_t file_attributes = 0x04;  // 16 bits, the attr_ values below
// Timestamps (32 bits each, as exfat_time reads them), their 10 ms units (8 bits, 0 to 199; the
// last access has none) and their UTC offsets (8 bits each).
inline constexpr std::size_t create_timestamp = 0x08;
inline constexpr std::size_t modified_timestamp = 0x0C;
inline constexpr std::size_t accessed_timestamp = 0x10;
inline constexpr std::size_t create_ten_ms = 0x14;
inline constexpr std::size_t modified_ten_ms = 0x15;
inline constexpr std::size_t create_utc_offset = 0x16;
inline constexpr std::size_t modified_utc_offset = 0x17;
inline constexpr std::size_t accessed_utc_offset = 0x18;
inline constexpr std::uint8_t attr_directory = 0x10;
inline constexpr std::uint8_t attr_archive = 0x20;

}  // namespace tarnvik::scan::exfat_file

namespace tarnvik::scan::exfat_stream {

inline constexpr std::uint8_t type = 0x40;
inline constexpr std::size_t flags = 0x01;              // 8 bits, the flag_ values below
inline constexpr std::size_t name_length = 0x03;        // 8 bits, in UTF-16 units
inline constexpr std::size_t valid_data_length = 0x08;  // 64 bits
inline constexpr std::size_t first_cluster = 0x14;      // 32 bits
inline constexpr std::size_t data_length = 0x18;        // 64 bits
inline constexpr std::uint8_t flag_allocation_possible = 0x01;
// The data lies in consecutive clusters, and the FAT holds no chain for it.
inline constexpr std::uint8_t flag_no_fat_chain = 0x02;

}  // namespace tarnvik::scan::exfat_stream

namespace tarnvik::scan::exfat_name {

inline constexpr std::uint8_t type = 0x41;
inline constexpr std::size_t file_name = 0x02;  // units_per_entry UTF-16LE units
inline constexpr std::size_t units_per_entry = 15;

}  // namespace tarnvik::scan::exfat_name

// The allocation bitmap's entry, in the root directory.
namespace tarnvik::scan::exfat_bitmap {

inline constexpr std::uint8_t type = 0x01;
inline constexpr std::size_t first_cluster = 0x14;  // 32 bits
inline constexpr std::size_t data_length = 0x18;    // 64 bits, in bytes

}  // namespace tarnvik::scan::exfat_bitmap

// The volume label's entry, in the root directory: up to 11 UTF-16LE units.
namespace tarnvik::scan::exfat_label {

inline constexpr std::uint8_t type = 0x03;
inline constexpr std::size_t character_count = 0x01;  // 8 bits
inline constexpr std::size_t label = 0x02;
inline constexpr std::size_t max_characters = 11;

}  // namespace tarnvik::scan::exfat_label
