// The fields of an exFAT boot sector that the quick scan uses, and the test of its validity.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarnvik::scan {

struct ExfatBootSector {
    std::uint32_t fat_offset = 0;   // sectors
    std::uint32_t fat_length = 0;   // sectors
    std::uint32_t heap_offset = 0;  // sectors
    std::uint32_t cluster_count = 0;
    std::uint32_t root_cluster = 0;
    std::uint8_t bytes_per_sector_shift = 0;     // 9..12
    std::uint8_t sectors_per_cluster_shift = 0;  // the two shifts sum to at most 25
    std::uint8_t number_of_fats = 0;

    // At least 512 bytes with the boot signature and "EXFAT   " as the file system name: what
    // the probe recognises.
    static bool has_signature(std::span<const std::uint8_t> sector);
    // The sector's fields when it is a valid exFAT boot sector; nothing otherwise, and why, when
    // given, names the field and its value ("the cluster count is 0").
    static std::optional<ExfatBootSector> decode(std::span<const std::uint8_t> sector, std::string* why = nullptr);

    std::uint64_t bytes_per_sector() const { return std::uint64_t{1} << bytes_per_sector_shift; }
    // At most 32 MiB.
    std::uint64_t cluster_size() const {
        return std::uint64_t{1} << (bytes_per_sector_shift + sectors_per_cluster_shift);
    }
    // Byte offset of cluster c; c - 2 wraps as a 32-bit value, so clusters 0 and 1 land far
    // beyond any real heap. Cannot overflow: below 2^44 + 2^57.
    std::uint64_t cluster_offset(std::uint32_t c) const {
        return std::uint64_t{heap_offset} * bytes_per_sector() +
               std::uint64_t{static_cast<std::uint32_t>(c - 2u)} * cluster_size();
    }
};

}  // namespace tarnvik::scan
