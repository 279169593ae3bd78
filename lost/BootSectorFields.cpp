#include "lost/BootSectorFields.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "lost/LostLayouts.h"
#include "scan/ExfatBootSector.h"
#include "scan/Fat32BootSectorLayout.h"
#include "scan/NtfsBootSector.h"
#include "scan/NtfsBootSectorLayout.h"

namespace tarnvik::lost {
namespace {

using common::ByteReader;

bool power_of_two(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Trailing spaces cut; bytes outside printable ASCII make the label unusable.
std::string fat_label(std::span<const std::uint8_t> s, std::size_t at) {
    std::string label(reinterpret_cast<const char*>(&s[at]), 11);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    if (label == "NO NAME") return {};
    for (char c : label)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return {};
    return label;
}

// The FAT parameter block: the checks a formatter's values always pass, which random sectors
// that happen to end in 55 AA do not.
std::optional<BootSectorFields> decode_fat(std::span<const std::uint8_t> s) {
    namespace boot = scan::fat32_boot;
    namespace extra = fat_boot_extra;
    const ByteReader r(s);
    if (s[boot::jump] != 0xEB && s[boot::jump] != 0xE9) return std::nullopt;
    const std::uint32_t bps = r.le16(boot::bytes_per_sector);
    const std::uint32_t spc = s[boot::sectors_per_cluster];
    const std::uint32_t reserved = r.le16(boot::reserved_sectors);
    const std::uint32_t fats = s[boot::fat_count];
    const std::uint32_t root_entries = r.le16(extra::root_entries);
    const std::uint8_t media = s[extra::media];
    if (!power_of_two(bps) || bps < 512 || bps > 4096 || !power_of_two(spc) || spc > 128) return std::nullopt;
    if (reserved == 0 || fats == 0 || fats > 4 || (media != 0xF0 && media < 0xF8)) return std::nullopt;
    const std::uint64_t total = r.le16(extra::total_sectors_16) ? r.le16(extra::total_sectors_16)
                                                                  : r.le32(extra::total_sectors_32);
    const bool fat32 = r.le16(extra::fat_sectors_16) == 0;
    const std::uint64_t fat_sectors = fat32 ? r.le32(boot::fat_sectors) : r.le16(extra::fat_sectors_16);
    if (total == 0 || fat_sectors == 0) return std::nullopt;
    if (fat32 && (root_entries != 0 || r.le32(boot::root_cluster) < 2)) return std::nullopt;
    if (!fat32 && (root_entries == 0 || (root_entries * 32) % bps != 0)) return std::nullopt;
    const std::uint64_t root_sectors = std::uint64_t{root_entries} * 32 / bps;
    const std::uint64_t data_sector = reserved + fats * fat_sectors + root_sectors;
    if (data_sector >= total) return std::nullopt;
    const std::uint64_t clusters = (total - data_sector) / spc;
    BootSectorFields f;
    f.kind = VolumeKind::Fat;
    // The cluster count decides the type, as every FAT driver does.
    f.file_system = clusters < 4085 ? "FAT12" : clusters < 65525 ? "FAT16" : "FAT32";
    if (fat32 != (f.file_system == "FAT32")) return std::nullopt;
    f.bytes_per_sector = bps;
    f.cluster_size = std::uint64_t{bps} * spc;
    f.length = total * bps;
    f.table_offset = std::uint64_t{reserved} * bps;
    f.table_length = fat_sectors * bps;
    f.data_offset = data_sector * bps;
    f.cluster_count = clusters;
    f.media = media;
    if (fat32) {
        f.root_cluster = r.le32(boot::root_cluster);
        const std::uint32_t backup = r.le16(extra::fat32_backup_boot);
        if (backup != 0 && backup != 0xFFFF && backup < reserved) f.backup_offset = std::uint64_t{backup} * bps;
        if (s[extra::fat32_extended_signature] == extra::extended_signature) f.label = fat_label(s, extra::fat32_label);
    } else if (s[extra::fat16_extended_signature] == extra::extended_signature) {
        f.label = fat_label(s, extra::fat16_label);
    }
    return f;
}

std::optional<BootSectorFields> decode_ntfs(std::span<const std::uint8_t> s) {
    const std::vector<std::uint8_t> sector(s.begin(), s.begin() + 512);
    if (!scan::NtfsBootSector::looks_like_ntfs(sector)) return std::nullopt;
    const auto boot = scan::NtfsBootSector::decode(sector);
    if (!boot) return std::nullopt;
    const ByteReader r(s);
    const std::uint64_t sectors = r.le64(scan::ntfs_boot::total_sectors);
    const std::uint64_t mirror = r.le64(ntfs_extra::mirror_cluster);
    if (sectors == 0 || sectors > (UINT64_MAX >> 13) || mirror > UINT64_MAX / boot->cluster_size) return std::nullopt;
    BootSectorFields f;
    f.kind = VolumeKind::Ntfs;
    f.file_system = "NTFS";
    f.bytes_per_sector = boot->bytes_per_sector;
    f.cluster_size = boot->cluster_size;
    f.length = (sectors + 1) * boot->bytes_per_sector;
    f.backup_offset = sectors * boot->bytes_per_sector;
    f.table_offset = boot->mft_offset;
    f.mirror_offset = mirror * boot->cluster_size;
    f.record_size = boot->record_size;
    f.serial = r.le64(ntfs_extra::serial);
    if (f.table_offset >= f.length || f.mirror_offset >= f.length) return std::nullopt;
    return f;
}

std::optional<BootSectorFields> decode_exfat(std::span<const std::uint8_t> s) {
    const auto boot = scan::ExfatBootSector::decode(s);
    if (!boot) return std::nullopt;
    const ByteReader r(s);
    const std::uint64_t sectors = r.le64(exfat_extra::volume_length);
    if (sectors == 0 || sectors > (UINT64_MAX >> 13)) return std::nullopt;
    BootSectorFields f;
    f.kind = VolumeKind::Exfat;
    f.file_system = "exFAT";
    f.bytes_per_sector = static_cast<std::uint32_t>(boot->bytes_per_sector());
    f.cluster_size = boot->cluster_size();
    f.length = sectors * f.bytes_per_sector;
    f.backup_offset = std::uint64_t{exfat_extra::backup_region} * f.bytes_per_sector;
    f.table_offset = std::uint64_t{boot->fat_offset} * f.bytes_per_sector;
    f.table_length = std::uint64_t{boot->fat_length} * f.bytes_per_sector;
    f.data_offset = std::uint64_t{boot->heap_offset} * f.bytes_per_sector;
    f.cluster_count = boot->cluster_count;
    f.root_cluster = boot->root_cluster;
    f.serial = r.le32(exfat_extra::serial);
    if (boot->fat_offset < 2 * exfat_extra::region_sectors || f.table_offset >= f.length) return std::nullopt;
    return f;
}

}  // namespace

std::optional<BootSectorFields> decode_boot_sector_fields(std::span<const std::uint8_t> s) {
    if (s.size() < 512 || s[510] != 0x55 || s[511] != 0xAA) return std::nullopt;
    if (std::memcmp(&s[scan::ntfs_boot::oem_id], "NTFS    ", 8) == 0) return decode_ntfs(s);
    if (std::memcmp(&s[3], "EXFAT   ", 8) == 0) return decode_exfat(s);
    return decode_fat(s);
}

bool boot_copies_agree(const BootSectorFields& fields, std::span<const std::uint8_t> a,
                       std::span<const std::uint8_t> b) {
    if (a.size() < 512 || b.size() < 512) return false;
    for (std::size_t i = 0; i < 512; ++i) {
        if (fields.kind == VolumeKind::Exfat &&
            (i == exfat_extra::volume_flags || i == exfat_extra::volume_flags + 1 || i == exfat_extra::percent_in_use))
            continue;
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace tarnvik::lost
