// Byte offsets and values of the 32-byte FAT directory entries, alike on FAT12, FAT16 and
// FAT32: the 8.3 short-name entry and the VFAT long-name entry that may precede it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvik::scan::fat_dir {

inline constexpr std::size_t size = 32;

// 11 bytes: the base name padded with spaces to 8, then the extension padded to 3. The first
// byte doubles as the entry's state: end_of_directory, deleted, or the dot of "." and "..".
inline constexpr std::size_t name = 0x00;
inline constexpr std::size_t name_length = 11;
inline constexpr std::size_t base_length = 8;
inline constexpr std::size_t attributes = 0x0B;          // 8 bits, the attr_ values below
inline constexpr std::size_t case_flags = 0x0C;          // 8 bits: lower_base, lower_extension
// The times: words as fat_time reads them, local time without a zone. Creation adds 10 ms
// units (0 to 199); the last access is a date alone. 0 where the writer kept no such time.
inline constexpr std::size_t creation_ten_ms = 0x0D;  // 8 bits
inline constexpr std::size_t creation_time = 0x0E;    // 16 bits
inline constexpr std::size_t creation_date = 0x10;    // 16 bits
inline constexpr std::size_t access_date = 0x12;      // 16 bits
inline constexpr std::size_t write_time = 0x16;       // 16 bits: the last modification
inline constexpr std::size_t write_date = 0x18;       // 16 bits
// 16 bits: the top half of the cluster number on FAT32; FAT12 and FAT16 keep other data there
// (OS/2 extended attributes), so it is read on FAT32 only.
inline constexpr std::size_t first_cluster_high = 0x14;
inline constexpr std::size_t first_cluster_low = 0x1A;   // 16 bits
inline constexpr std::size_t file_size = 0x1C;           // 32 bits

inline constexpr std::uint8_t end_of_directory = 0x00;  // this entry and all after it are unused
inline constexpr std::uint8_t deleted = 0xE5;           // the first name byte was overwritten
inline constexpr std::uint8_t dot = 0x2E;               // "." or ".."
// A first name byte of 0xE5 is stored as this, since 0xE5 means deleted.
inline constexpr std::uint8_t escaped_e5 = 0x05;

// Set by Windows NT and mtools for a name that is all lower case in that part, so that such a
// name needs no long-name entries.
inline constexpr std::uint8_t lower_base = 0x08;
inline constexpr std::uint8_t lower_extension = 0x10;

inline constexpr std::uint8_t attr_volume_id = 0x08;  // the volume label
inline constexpr std::uint8_t attr_directory = 0x10;
// Read-only, hidden, system and volume id together mark a long-name entry, so testing for the
// volume-id bit also finds long-name entries.
inline constexpr std::uint8_t attr_long_name = 0x0F;
// The attribute bits in use; the two above them are reserved, so a long-name entry is one whose
// bits under this mask are attr_long_name.
inline constexpr std::uint8_t attr_mask = 0x3F;

}  // namespace tarnvik::scan::fat_dir

// The VFAT long-name entry: 13 UTF-16 units of the long name in three pieces. The entries of
// one name lie right before its short-name entry, the last piece first: its ordinal carries
// last_entry, and the entry next to the short one has ordinal 1. A name shorter than its
// entries ends with one unit 0x0000, then 0xFFFF units fill the rest.
namespace tarnvik::scan::fat_lfn {

inline constexpr std::size_t ordinal = 0x00;        // 8 bits: 1 to max_entries, or-ed with last_entry
inline constexpr std::size_t name1 = 0x01;          // 5 units
inline constexpr std::size_t attributes = 0x0B;     // fat_dir::attr_long_name
inline constexpr std::size_t type = 0x0C;           // 0 for a name entry
inline constexpr std::size_t checksum = 0x0D;       // of the 11 short-name bytes, see FatShortName
inline constexpr std::size_t name2 = 0x0E;          // 6 units
inline constexpr std::size_t first_cluster = 0x1A;  // 16 bits, always 0
inline constexpr std::size_t name3 = 0x1C;          // 2 units

inline constexpr std::size_t name1_units = 5;
inline constexpr std::size_t name2_units = 6;
inline constexpr std::size_t name3_units = 2;
inline constexpr std::size_t units_per_entry = 13;

inline constexpr std::uint8_t last_entry = 0x40;
// 20 entries hold 260 units, enough for the longest name of 255.
inline constexpr std::size_t max_entries = 20;
inline constexpr std::uint16_t name_end = 0x0000;
inline constexpr std::uint16_t padding = 0xFFFF;

}  // namespace tarnvik::scan::fat_lfn
