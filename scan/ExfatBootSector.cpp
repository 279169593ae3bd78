// exFAT boot sector: field decoding and the validity checks every probe and parse start with.
#include "scan/ExfatBootSector.h"

#include <cstring>

#include "scan/ReadExact.h"

namespace tarnvik::scan {

std::optional<ExfatBootSector> ExfatBootSector::decode(std::span<const std::uint8_t> sector) {
    if (sector.size() < 512) return std::nullopt;
    const std::uint8_t* p = sector.data();
    if (p[510] != 0x55 || p[511] != 0xAA) return std::nullopt;
    if (std::memcmp(p + 3, "EXFAT   ", 8) != 0) return std::nullopt;
    ExfatBootSector b;
    b.fat_offset = le32(p + 80);
    b.fat_length = le32(p + 84);
    b.heap_offset = le32(p + 88);
    b.cluster_count = le32(p + 92);
    b.root_cluster = le32(p + 96);
    b.bytes_per_sector_shift = p[108];
    b.sectors_per_cluster_shift = p[109];
    b.number_of_fats = p[110];
    // Sectors of 512 to 4096 bytes; clusters of at most 32 MiB, as the format requires.
    if (b.bytes_per_sector_shift < 9 || b.bytes_per_sector_shift > 12) return std::nullopt;
    if (b.sectors_per_cluster_shift > 25 - b.bytes_per_sector_shift) return std::nullopt;
    if (b.cluster_count == 0 || b.root_cluster < 2 || b.number_of_fats == 0) return std::nullopt;
    return b;
}

}  // namespace tarnvik::scan
