// exFAT boot sector: its signature, field decoding and the validity checks every parse starts with.
#include "scan/ExfatBootSector.h"

#include <cstring>
#include <string>

#include "common/ByteReader.h"
#include "dal/ReadExact.h"
#include "scan/ExfatBootSectorLayout.h"

namespace tarnvik::scan {

using common::ByteReader;

// The size test comes first, so a shorter span is rejected before any byte is read. The name
// comparison includes its three trailing spaces.
bool ExfatBootSector::has_signature(std::span<const std::uint8_t> sector) {
    namespace boot = exfat_boot;
    const std::uint8_t* p = sector.data();
    return sector.size() >= boot::size && p[boot::signature] == boot::signature_first &&
           p[boot::signature + 1] == boot::signature_second &&
           std::memcmp(p + boot::file_system_name, "EXFAT   ", 8) == 0;
}

// Copies the raw fields first and then tests them in order, so why reports only the first failure.
// On success why keeps whatever it held.
std::optional<ExfatBootSector> ExfatBootSector::decode(std::span<const std::uint8_t> sector, std::string* why) {
    namespace boot = exfat_boot;
    const auto impossible = [why](std::string field) -> std::optional<ExfatBootSector> {
        if (why) *why = std::move(field);
        return std::nullopt;
    };
    // Also guarantees the 512 bytes that hold every fixed offset read below.
    if (!has_signature(sector)) return impossible("the boot sector has no exFAT signature");
    const std::uint8_t* p = sector.data();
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
    if (b.bytes_per_sector_shift < 9 || b.bytes_per_sector_shift > 12)
        return impossible("the bytes per sector shift is " + std::to_string(b.bytes_per_sector_shift));
    // The check above keeps the sector shift within 9 to 12, so the subtraction cannot go
    // negative. Sectors of 512 bytes allow a shift up to 16 and sectors of 4096 up to 13, both
    // giving 2^25 bytes.
    if (b.sectors_per_cluster_shift > 25 - b.bytes_per_sector_shift)
        return impossible("the sectors per cluster shift is " + std::to_string(b.sectors_per_cluster_shift));
    if (b.cluster_count == 0) return impossible("the cluster count is 0");
    // Cluster numbering starts at 2, where the heap begins; 0 or 1 would wrap in cluster_offset.
    if (b.root_cluster < 2) return impossible("the root folder's cluster is " + std::to_string(b.root_cluster));
    if (b.number_of_fats == 0) return impossible("the number of FATs is 0");
    return b;
}

}  // namespace tarnvik::scan
