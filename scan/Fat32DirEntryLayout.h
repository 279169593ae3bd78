// Byte offsets and values of the 32-byte FAT32 directory entry (the 8.3 short-name entry).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvik::scan::fat32_dir {

inline constexpr std::size_t size = 32;

// 11 bytes: the base name padded with spaces to 8, then the extension padded to 3. The first
// byte doubles as the entry's state: end_of_directory, deleted, or the dot of "." and "..".
inline constexpr std::size_t name = 0x00;
inline constexpr std::size_t name_length = 11;
inline constexpr std::size_t base_length = 8;
inline constexpr std::size_t attributes = 0x0B;          // 8 bits, the attr_ values below
inline constexpr std::size_t first_cluster_high = 0x14;  // 16 bits: the top half of the cluster number
inline constexpr std::size_t first_cluster_low = 0x1A;   // 16 bits
inline constexpr std::size_t file_size = 0x1C;           // 32 bits

inline constexpr std::uint8_t end_of_directory = 0x00;  // this entry and all after it are unused
inline constexpr std::uint8_t deleted = 0xE5;           // the first name byte was overwritten
inline constexpr std::uint8_t dot = 0x2E;               // "." or ".."

inline constexpr std::uint8_t attr_volume_id = 0x08;  // the volume label
inline constexpr std::uint8_t attr_directory = 0x10;
// Read-only, hidden, system and volume id together mark a long-name entry, so testing for the
// volume-id bit also finds long-name entries.
inline constexpr std::uint8_t attr_long_name = 0x0F;

}  // namespace tarnvik::scan::fat32_dir
