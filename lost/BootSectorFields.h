// What the lost-volume search reads from a boot sector of FAT, NTFS or exFAT: the file system,
// the volume's size, where its copies of the boot sector lie, and where its file table starts,
// which is what tells a volume's own boot sector from a stray copy.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarnvik::lost {

enum class VolumeKind { Fat, Ntfs, Exfat };

struct BootSectorFields {
    VolumeKind kind = VolumeKind::Fat;
    std::string file_system;  // "FAT12", "FAT16", "FAT32", "NTFS", "exFAT"
    std::uint32_t bytes_per_sector = 0;
    std::uint64_t cluster_size = 0;
    // The volume's length in bytes as the boot sector gives it: NTFS counts its sectors without
    // the last one, which holds the backup, so that one is added here.
    std::uint64_t length = 0;
    // Where the copies of the boot sector lie, in bytes from the volume's start: the backup
    // (FAT32: the sector its boot sector names; exFAT: sector 12; NTFS: the last sector); 0
    // when the file system keeps none.
    std::uint64_t backup_offset = 0;
    // Where the file table starts, in bytes from the volume's start (FAT: the first FAT; exFAT:
    // its FAT; NTFS: record 0 of the file table), and NTFS's mirror of its first records.
    std::uint64_t table_offset = 0;
    std::uint64_t mirror_offset = 0;
    std::uint64_t table_length = 0;  // FAT, exFAT: bytes of one FAT
    // FAT, exFAT: where cluster 2 starts, in bytes from the volume's start, and how many clusters
    // the volume has; FAT32 and exFAT: the root directory's first cluster.
    std::uint64_t data_offset = 0;
    std::uint64_t cluster_count = 0;
    std::uint32_t root_cluster = 0;
    std::uint8_t media = 0;         // FAT: the low byte of FAT entry 0
    std::uint32_t record_size = 0;  // NTFS
    std::string label;              // from the boot sector, where it keeps one (FAT); "" otherwise
    std::uint64_t serial = 0;
};

// The fields when the sector is a sane boot sector of one of the three; nothing otherwise.
std::optional<BootSectorFields> decode_boot_sector_fields(std::span<const std::uint8_t> sector);

// Two copies of one boot sector say the same: byte for byte, except the fields a volume changes
// in its main copy alone (exFAT's volume flags and share in use).
bool boot_copies_agree(const BootSectorFields& fields, std::span<const std::uint8_t> a,
                       std::span<const std::uint8_t> b);

}  // namespace tarnvik::lost
