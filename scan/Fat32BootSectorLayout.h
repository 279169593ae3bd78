// Byte offsets of the FAT32 boot sector fields that the parser reads and the test volumes write.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvik::scan::fat32_boot {

inline constexpr std::size_t size = 512;  // the fields below and the signature all lie in these

inline constexpr std::size_t jump = 0x00;                 // 3 bytes: x86 jump over the parameters
inline constexpr std::size_t oem_name = 0x03;             // 8 bytes of text
inline constexpr std::size_t bytes_per_sector = 0x0B;     // 16 bits
inline constexpr std::size_t sectors_per_cluster = 0x0D;  // 8 bits
inline constexpr std::size_t reserved_sectors = 0x0E;     // 16 bits: the sectors before the first FAT
inline constexpr std::size_t fat_count = 0x10;            // 8 bits
inline constexpr std::size_t total_sectors = 0x20;        // 32 bits
inline constexpr std::size_t fat_sectors = 0x24;          // 32 bits: the length of one FAT
inline constexpr std::size_t root_cluster = 0x2C;         // 32 bits
inline constexpr std::size_t fsinfo_sector = 0x30;        // 16 bits, counted from the boot sector
// 8 bytes of text, "FAT32   " as formatters write it; informative only, the parameters above
// decide what the volume is.
inline constexpr std::size_t file_system_type = 0x52;

inline constexpr std::size_t signature = 0x1FE;  // 2 bytes: signature_first, signature_second
inline constexpr std::uint8_t signature_first = 0x55;
inline constexpr std::uint8_t signature_second = 0xAA;

}  // namespace tarnvik::scan::fat32_boot
