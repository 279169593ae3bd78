// FAT boot sectors: the parameter block's sanity checks, the FAT32 extension, and the FAT type
// by cluster count as the format defines it (fewer than 4085 clusters make FAT12, fewer than
// 65525 FAT16), FAT32 being the one whose 16-bit FAT length is 0.
#include "scan/FatBootSector.h"

#include <cstring>

#include "common/ByteReader.h"
#include "scan/FatBootSectorLayout.h"

namespace tarnvik::scan {

using common::ByteReader;
namespace {

constexpr std::uint64_t kMaxFat12Clusters = 4084;
constexpr std::uint8_t kShortJump = 0xEB;
constexpr std::uint8_t kNearJump = 0xE9;

// Clearing the lowest set bit leaves 0 only for a power of two: 512 & 511 is 0, but 768 & 767 is
// 512. Zero would pass that test too, so it is excluded first.
bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

const char* fat_type_name(FatType type) {
    switch (type) {
    case FatType::Fat12: return "FAT12";
    case FatType::Fat16: return "FAT16";
    case FatType::Fat32: break;
    }
    return "FAT32";
}

std::uint64_t FatBootSector::cluster_count() const {
    // Exact division: root_length() is rounded up to whole sectors, so data_start() is a multiple
    // of the sector size.
    const std::uint64_t before_data = data_start() / bytes_per_sector;
    // Also keeps the unsigned subtraction below from wrapping.
    if (total_sectors <= before_data) return 0;
    // Sectors left over after the last whole cluster are not counted. With 2880 sectors of 512
    // bytes, 1 reserved, two FATs of 9 and 224 root entries (14 sectors), 33 lie before the data,
    // so one-sector clusters number 2847: FAT12.
    return (total_sectors - before_data) / sectors_per_cluster;
}

bool FatBootSector::has_fat32_signature(std::span<const std::uint8_t> sector) {
    namespace boot = fat_boot;
    // The size test comes first, so the indexing after it stays within the sector.
    return sector.size() >= boot::size && sector[boot::signature] == boot::signature_first &&
           sector[boot::signature + 1] == boot::signature_second &&
           std::memcmp(&sector[boot::file_system_type], "FAT32", 5) == 0;
}

std::optional<FatBootSector> FatBootSector::decode(std::span<const std::uint8_t> sector, std::string* why) {
    namespace boot = fat_boot;
    // The return type is spelled out because std::nullopt alone would not deduce to the optional
    // that decode returns.
    const auto impossible = [why](std::string field) -> std::optional<FatBootSector> {
        if (why) *why = std::move(field);
        return std::nullopt;
    };
    const ByteReader field(sector);
    if (sector.size() < boot::size || field.u8(boot::signature) != boot::signature_first ||
        field.u8(boot::signature + 1) != boot::signature_second)
        return impossible("the boot sector has no 55 AA signature");
    FatBootSector b;
    b.bytes_per_sector = field.le16(boot::bytes_per_sector);
    b.sectors_per_cluster = field.u8(boot::sectors_per_cluster);
    b.reserved_sectors = field.le16(boot::reserved_sectors);
    b.fat_count = field.u8(boot::fat_count);
    b.root_entries = field.le16(boot::root_entries);
    const std::uint32_t total16 = field.le16(boot::total_sectors_16);
    b.total_sectors = total16 != 0 ? total16 : field.le32(boot::total_sectors);
    const std::uint32_t fat16_sectors = field.le16(boot::fat_sectors_16);
    // This check and the next also reject 0, which cluster_count() relies on, as it divides by
    // both values.
    if (!power_of_two(b.bytes_per_sector) || b.bytes_per_sector < 512 || b.bytes_per_sector > 4096)
        return impossible("bytes per sector is " + std::to_string(b.bytes_per_sector));
    if (!power_of_two(b.sectors_per_cluster) || b.sectors_per_cluster > 128)
        return impossible("sectors per cluster is " + std::to_string(b.sectors_per_cluster));
    if (b.reserved_sectors == 0) return impossible("reserved sectors is 0");
    if (b.fat_count == 0) return impossible("the number of FATs is 0");

    // FAT32 is settled here and returns before the jump, media and cluster count checks below.
    if (fat16_sectors == 0) {
        b.type = FatType::Fat32;
        b.fat_sectors = field.le32(boot::fat_sectors);
        b.root_cluster = field.le32(boot::root_cluster);
        b.root_entries = 0;  // FAT32 has no fixed root; a stray count must not move the data area
        if (b.fat_sectors == 0) return impossible("sectors per FAT is 0");
        // Cluster numbers start at 2, the first cluster of the data area.
        if (b.root_cluster < 2) return impossible("the root folder's cluster is " + std::to_string(b.root_cluster));
        const std::uint16_t flags = field.le16(boot::extended_flags);
        // With two FATs, flags 0x0081 select copy 1; 0x0085 names a copy that does not exist, so
        // copy 0 is used, still unmirrored.
        if (flags & boot::no_mirroring) {
            b.mirrored = false;
            b.active_fat = flags & boot::active_fat_mask;
            if (b.active_fat >= b.fat_count) b.active_fat = 0;
        }
        return b;
    }

    const std::uint8_t jump = field.u8(boot::jump);
    const std::uint8_t media = field.u8(boot::media);
    if (jump != kShortJump && jump != kNearJump) return impossible("the boot sector starts with no jump");
    // Lets through 0xF0 and 0xF8 to 0xFF.
    if (media != boot::media_removable && media < boot::media_fixed)
        return impossible("the media byte is " + std::to_string(media));
    if (b.root_entries == 0) return impossible("the root folder has no entries");
    // Must be set before cluster_count(), which reaches it through data_start(); left at 0, the
    // FATs' sectors would count as data.
    b.fat_sectors = fat16_sectors;
    const std::uint64_t clusters = b.cluster_count();
    // Also 0 when the data area is smaller than one cluster.
    if (clusters == 0) return impossible("the volume has no clusters");
    b.type = clusters <= kMaxFat12Clusters ? FatType::Fat12 : FatType::Fat16;
    return b;
}

}  // namespace tarnvik::scan
