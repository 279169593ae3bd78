// exFAT boot sector: field decoding and the validity checks every probe and parse start with.
#include "scan/ExfatBootSector.h"

#include <cstring>

#include "common/ByteReader.h"
#include "dal/ReadExact.h"
#include "scan/ExfatBootSectorLayout.h"

namespace tarnvik::scan {

using common::ByteReader;

std::optional<ExfatBootSector> ExfatBootSector::decode(std::span<const std::uint8_t> sector) {
    namespace boot = exfat_boot;
    if (sector.size() < boot::size) return std::nullopt;
    const std::uint8_t* p = sector.data();
    if (p[boot::signature] != boot::signature_first || p[boot::signature + 1] != boot::signature_second)
        return std::nullopt;
    if (std::memcmp(p + boot::file_system_name, "EXFAT   ", 8) != 0) return std::nullopt;
    ExfatBootSector b;
    b.fat_offset = ByteReader(sector).le32(boot::fat_offset);
    b.fat_length = ByteReader(sector).le32(boot::fat_length);
    b.heap_offset = ByteReader(sector).le32(boot::heap_offset);
    b.cluster_count = ByteReader(sector).le32(boot::cluster_count);
    b.root_cluster = ByteReader(sector).le32(boot::root_cluster);
    b.bytes_per_sector_shift = p[boot::bytes_per_sector_shift];
    b.sectors_per_cluster_shift = p[boot::sectors_per_cluster_shift];
    b.number_of_fats = p[boot::number_of_fats];
    // Sectors of 512 to 4096 bytes; clusters of at most 32 MiB, as the format requires.
    if (b.bytes_per_sector_shift < 9 || b.bytes_per_sector_shift > 12) return std::nullopt;
    if (b.sectors_per_cluster_shift > 25 - b.bytes_per_sector_shift) return std::nullopt;
    if (b.cluster_count == 0 || b.root_cluster < 2 || b.number_of_fats == 0) return std::nullopt;
    return b;
}

}  // namespace tarnvik::scan
