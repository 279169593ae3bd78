#include "scan/BootSectorCopy.h"

#include <cstring>
#include <vector>

#include "common/ByteReader.h"
#include "dal/ReadExact.h"
#include "scan/ExfatBootSector.h"
#include "scan/FatBootSector.h"
#include "scan/FatBootSectorLayout.h"
#include "scan/NtfsBootSector.h"
#include "scan/NtfsBootSectorLayout.h"

namespace tarnvik::scan {
namespace {

using common::ByteReader;

constexpr std::uint64_t kFat32BackupSector = 6;
constexpr std::size_t kFat32BackupField = 0x32;  // 16 bits: the backup boot sector's number
constexpr std::uint64_t kExfatRegionSectors = 12;
constexpr std::size_t kExfatVolumeFlags = 0x6A, kExfatPercentInUse = 0x70;

bool read(dal::IBlockSource& source, std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out) {
    return dal::read_exact(source, offset, length, out);
}

// An MBR: the signature, the four status bytes 0 or 0x80, a used slot. A damaged boot sector's
// code does not look like this; a partition table must never be read through a copy.
bool looks_like_table(const std::vector<std::uint8_t>& s) {
    if (s.size() < 512 || s[510] != 0x55 || s[511] != 0xAA) return false;
    bool used = false;
    for (std::size_t slot = 446; slot < 510; slot += 16) {
        if (s[slot] != 0 && s[slot] != 0x80) return false;
        used = used || s[slot + 4] != 0;
    }
    return used;
}

}  // namespace

bool exfat_boot_region_checksum_holds(std::span<const std::uint8_t> region, std::uint32_t bps) {
    if (bps < 512 || region.size() < kExfatRegionSectors * bps) return false;
    std::uint32_t sum = 0;
    const std::size_t covered = std::size_t{11} * bps;
    for (std::size_t i = 0; i < covered; ++i) {
        if (i == kExfatVolumeFlags || i == kExfatVolumeFlags + 1 || i == kExfatPercentInUse) continue;
        sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + region[i];
    }
    for (std::size_t at = covered; at < covered + bps; at += 4)
        if (ByteReader(region).le32(at) != sum) return false;
    return true;
}

std::optional<BootSectorCopy> find_boot_sector_copy(dal::IBlockSource& source) {
    const auto& g = source.geometry();
    const std::uint64_t s = g.logical_sector_size ? g.logical_sector_size : 512;
    std::vector<std::uint8_t> bytes;
    // An unreadable first sector may still have its copy; a partition table never has one.
    if (dal::read_boot_sector(source, bytes) && looks_like_table(bytes)) return std::nullopt;

    // FAT32: the copy names its own sector, as the boot sector did.
    if (read(source, kFat32BackupSector * s, s, bytes)) {
        const auto fat = FatBootSector::decode(bytes);
        if (fat && fat->type == FatType::Fat32 && fat->bytes_per_sector == s &&
            ByteReader(bytes).le16(kFat32BackupField) == kFat32BackupSector &&
            std::memcmp(&bytes[fat_boot::file_system_type], "FAT32", 5) == 0)
            return BootSectorCopy{kFat32BackupSector * s, s, kFat32BackupSector};
    }
    // exFAT: the backup region, its checksum holding.
    if (read(source, kExfatRegionSectors * s, kExfatRegionSectors * s, bytes)) {
        const auto exfat = ExfatBootSector::decode(bytes);
        if (exfat && exfat->bytes_per_sector() == s &&
            exfat_boot_region_checksum_holds(bytes, static_cast<std::uint32_t>(s)))
            return BootSectorCopy{kExfatRegionSectors * s, kExfatRegionSectors * s, kExfatRegionSectors};
    }
    // NTFS: the last sector, counting the sectors before it.
    if (g.sector_count >= 2 && read(source, (g.sector_count - 1) * s, s, bytes)) {
        if (NtfsBootSector::looks_like_ntfs(bytes) && NtfsBootSector::decode(bytes) &&
            ByteReader(bytes).le64(ntfs_boot::total_sectors) == g.sector_count - 1 &&
            ByteReader(bytes).le16(ntfs_boot::bytes_per_sector) == s)
            return BootSectorCopy{(g.sector_count - 1) * s, s, g.sector_count - 1};
    }
    return std::nullopt;
}

}  // namespace tarnvik::scan
