// Byte offsets of the exFAT boot sector fields that the parser reads and the test volumes write.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvik::scan::exfat_boot {

inline constexpr std::size_t size = 512;  // the fields below and the signature all lie in these

inline constexpr std::size_t jump = 0x00;                       // 3 bytes: x86 jump
inline constexpr std::size_t file_system_name = 0x03;           // 8 bytes, "EXFAT   "
inline constexpr std::size_t fat_offset = 0x50;                 // 32 bits, in sectors from the volume's start
inline constexpr std::size_t fat_length = 0x54;                 // 32 bits, in sectors
inline constexpr std::size_t heap_offset = 0x58;                // 32 bits, in sectors: where cluster 2 starts
inline constexpr std::size_t cluster_count = 0x5C;              // 32 bits
inline constexpr std::size_t root_cluster = 0x60;               // 32 bits
inline constexpr std::size_t bytes_per_sector_shift = 0x6C;     // 8 bits: log2 of the sector size
inline constexpr std::size_t sectors_per_cluster_shift = 0x6D;  // 8 bits: log2 of the sectors per cluster
inline constexpr std::size_t number_of_fats = 0x6E;             // 8 bits

inline constexpr std::size_t signature = 0x1FE;  // 2 bytes: signature_first, signature_second
inline constexpr std::uint8_t signature_first = 0x55;
inline constexpr std::uint8_t signature_second = 0xAA;

}  // namespace tarnvik::scan::exfat_boot
