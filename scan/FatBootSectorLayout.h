// Byte offsets of the FAT boot sector fields that the parser reads and the test volumes write:
// the parameter block all three FAT types share, then the extended block of FAT12/FAT16 or of
// FAT32, which lie at the same offset 36 and differ from there on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvik::scan::fat_boot {

inline constexpr std::size_t size = 512;  // the fields below and the signature all lie in these

inline constexpr std::size_t jump = 0x00;                 // 3 bytes: x86 jump over the parameters
inline constexpr std::size_t oem_name = 0x03;             // 8 bytes of text
inline constexpr std::size_t bytes_per_sector = 0x0B;     // 16 bits
inline constexpr std::size_t sectors_per_cluster = 0x0D;  // 8 bits
inline constexpr std::size_t reserved_sectors = 0x0E;     // 16 bits: the sectors before the first FAT
inline constexpr std::size_t fat_count = 0x10;            // 8 bits
inline constexpr std::size_t root_entries = 0x11;         // 16 bits: FAT12/16's fixed root directory; 0 on FAT32
inline constexpr std::size_t total_sectors_16 = 0x13;     // 16 bits; 0 when the count needs total_sectors
inline constexpr std::size_t media = 0x15;                // 8 bits: media_fixed, media_removable, ...
inline constexpr std::size_t fat_sectors_16 = 0x16;       // 16 bits: the length of one FAT; 0 on FAT32
inline constexpr std::size_t total_sectors = 0x20;        // 32 bits, when total_sectors_16 is 0

// FAT12 and FAT16. The extended block (volume id, label and the type text) is there only when
// the signature byte says so: DOS 3 formatters wrote none, and the type text is informative
// only; the cluster count decides the type.
inline constexpr std::size_t extended_signature = 0x26;  // 8 bits: 0x29 (or 0x28: no label and type text)
inline constexpr std::size_t volume_label = 0x2B;        // 11 bytes of text
inline constexpr std::size_t fat16_type_text = 0x36;     // 8 bytes: "FAT12   ", "FAT16   " or "FAT     "

// FAT32.
inline constexpr std::size_t fat_sectors = 0x24;     // 32 bits: the length of one FAT
inline constexpr std::size_t extended_flags = 0x28;  // 16 bits: active_fat_mask, no_mirroring
inline constexpr std::size_t root_cluster = 0x2C;    // 32 bits
inline constexpr std::size_t fsinfo_sector = 0x30;   // 16 bits, counted from the boot sector
// FAT32's extended block, as FAT12/16's at 0x26 and 0x2B.
inline constexpr std::size_t fat32_extended_signature = 0x42;
inline constexpr std::size_t fat32_volume_label = 0x47;

// The extended signature values that say a label follows, and the label formatters write for
// none.
inline constexpr std::uint8_t extended_with_label = 0x29;
inline constexpr const char* no_label = "NO NAME    ";
// 8 bytes of text, "FAT32   " as formatters write it. Compared by the probe: nothing else tells
// a FAT32 parameter block from boot code that happens to look like one.
inline constexpr std::size_t file_system_type = 0x52;

// With no_mirroring set only the FAT numbered by the low bits is kept up to date; otherwise all
// copies are.
inline constexpr std::uint16_t active_fat_mask = 0x000F;
inline constexpr std::uint16_t no_mirroring = 0x0080;

inline constexpr std::uint8_t media_removable = 0xF0;  // and media_fixed to 0xFF are the valid values
inline constexpr std::uint8_t media_fixed = 0xF8;

inline constexpr std::size_t signature = 0x1FE;  // 2 bytes: signature_first, signature_second
inline constexpr std::uint8_t signature_first = 0x55;
inline constexpr std::uint8_t signature_second = 0xAA;

}  // namespace tarnvik::scan::fat_boot
