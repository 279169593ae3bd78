// The fields of a FAT12, FAT16 or FAT32 boot sector that the quick scan uses, the test of its
// validity, and the FAT type, which the cluster count decides.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarnvik::scan {

enum class FatType { Fat12, Fat16, Fat32 };

// "FAT12", "FAT16", "FAT32".
const char* fat_type_name(FatType type);

struct FatBootSector {
    FatType type = FatType::Fat32;
    std::uint32_t bytes_per_sector = 0;     // a power of two from 512 to 4096
    std::uint32_t sectors_per_cluster = 0;  // a power of two from 1 to 128
    std::uint32_t reserved_sectors = 0;     // at least 1
    std::uint32_t fat_count = 0;            // at least 1
    std::uint32_t root_entries = 0;         // FAT12/16: slots of the fixed root directory
    std::uint32_t total_sectors = 0;        // from the 16-bit field or, when that is 0, the 32-bit one
    std::uint32_t fat_sectors = 0;          // one FAT's length
    std::uint32_t root_cluster = 0;         // FAT32 only
    // The FAT copy the volume keeps up to date, and whether the others mirror it (FAT32 may say
    // they do not; FAT12/16 always mirror).
    std::uint32_t active_fat = 0;
    bool mirrored = true;

    // The sector's fields when it is a valid FAT boot sector (at least 512 bytes). FAT12 and
    // FAT16 ones need a jump instruction and a valid media byte, not the type text, which is
    // missing or blank on many; FAT32's type text is left to the probe. Nothing otherwise, and
    // why, when given, names the field and its value ("bytes per sector is 0").
    static std::optional<FatBootSector> decode(std::span<const std::uint8_t> sector, std::string* why = nullptr);
    // The boot signature and "FAT32" as the type text: a FAT32 boot sector, valid or damaged.
    static bool has_fat32_signature(std::span<const std::uint8_t> sector);

    // All products below fit in 64 bits: their factors are at most 2^12, 2^7, 2^16 and 2^32.
    std::uint64_t cluster_size() const { return std::uint64_t{sectors_per_cluster} * bytes_per_sector; }
    std::uint64_t fat_offset() const { return std::uint64_t{reserved_sectors} * bytes_per_sector; }
    std::uint64_t fat_length() const { return std::uint64_t{fat_sectors} * bytes_per_sector; }
    // FAT12/16's fixed root directory lies right after the FATs; it is empty on FAT32.
    std::uint64_t root_offset() const { return fat_offset() + fat_length() * fat_count; }
    std::uint64_t root_length() const {
        const std::uint64_t bytes = std::uint64_t{root_entries} * 32;
        return (bytes + bytes_per_sector - 1) / bytes_per_sector * bytes_per_sector;
    }
    std::uint64_t data_start() const { return root_offset() + root_length(); }
    // Clusters of the data area as the parameter block counts them (0 when it counts fewer
    // sectors than lie before the data area).
    std::uint64_t cluster_count() const;
};

}  // namespace tarnvik::scan
