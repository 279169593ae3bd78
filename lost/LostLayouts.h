// Byte offsets of the on-disk fields that only the lost-volume search reads: where a volume
// keeps the copies of its boot sector, its size, its label, and the check values that tell a
// copy from a look-alike.
#pragma once

#include <cstddef>
#include <cstdint>

// The FAT32 boot sector beyond what the parser reads.
namespace tarnvik::lost::fat_boot_extra {
inline constexpr std::size_t fat32_backup_boot = 0x32;  // 16 bits: the sector of the backup boot sector
inline constexpr std::size_t fat32_extended_signature = 0x42;
inline constexpr std::size_t fat32_label = 0x47;          // 11 bytes
inline constexpr std::uint8_t extended_signature = 0x29;  // the label is there
}  // namespace tarnvik::lost::fat_boot_extra

// The NTFS boot sector and file record beyond what the parser reads.
namespace tarnvik::lost::ntfs_extra {
inline constexpr std::size_t mirror_cluster = 0x38;  // 64 bits: the cluster of the file table's mirror
inline constexpr std::size_t serial = 0x48;          // 64 bits
// 32 bits in a file record: its own number (NTFS 3.1 and later write it).
inline constexpr std::size_t record_number = 0x2C;
// A non-resident attribute's allocated size: whole clusters, so it gives the cluster size.
inline constexpr std::size_t allocated_size = 0x28;
// The records of the volume's own files that say where it lies and what it is called.
inline constexpr std::uint32_t mft_record = 0;
inline constexpr std::uint32_t mirror_record = 1;
inline constexpr std::uint32_t volume_record = 3;
inline constexpr std::uint32_t root_record = 5;
inline constexpr std::uint32_t bitmap_record = 6;
inline constexpr std::uint32_t volume_name_attribute = 0x60;
}  // namespace tarnvik::lost::ntfs_extra

// The exFAT boot region: twelve sectors (boot sector, eight extended boot sectors, the OEM
// parameters, a reserved sector, the checksum sector), then its backup in the next twelve.
namespace tarnvik::lost::exfat_extra {
inline constexpr std::size_t partition_offset = 0x40;  // 64 bits, in sectors (informative)
inline constexpr std::size_t volume_length = 0x48;     // 64 bits, in sectors
inline constexpr std::size_t serial = 0x64;            // 32 bits
inline constexpr std::size_t volume_flags = 0x6A;      // 16 bits, left out of the checksum
inline constexpr std::size_t percent_in_use = 0x70;    // 8 bits, left out of the checksum
inline constexpr std::uint32_t region_sectors = 12;
inline constexpr std::uint32_t backup_region = 12;  // sector of the backup boot sector
// The set checksum of a File entry: 16 bits over the whole set, its own two bytes left out.
inline constexpr std::size_t set_checksum = 0x02;
inline constexpr std::uint8_t volume_label_type = 0x83;
inline constexpr std::size_t label_length = 0x01;  // 8 bits, UTF-16 units (at most 11)
inline constexpr std::size_t label_text = 0x02;
}  // namespace tarnvik::lost::exfat_extra

// The MBR and extended boot record slots, as the search reads them.
namespace tarnvik::lost::mbr_extra {
inline constexpr std::uint8_t type_fat32_lba = 0x0C;
inline constexpr std::uint8_t type_fat16_lba = 0x0E;
inline constexpr std::uint8_t type_fat12 = 0x01;
inline constexpr std::uint8_t type_ntfs_exfat = 0x07;
}  // namespace tarnvik::lost::mbr_extra
