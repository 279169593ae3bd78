/*
 * Turns a sector that may start a volume into sizes and byte offsets, all counted from the
 * volume's start, whichever of the three file systems wrote it. decode_boot_sector_fields checks
 * the length and the 55 AA ending, then picks a decoder by the name near the sector's start, with
 * FAT as the fallback. The decoders index the sector on the strength of those checks, let the scan
 * parser refuse it first, and then add tests of their own. boot_copies_agree works on raw sectors
 * and takes only the kind from the decoded fields.
 */
#include "lost/BootSectorFields.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "lost/LostLayouts.h"
#include "scan/ExfatBootSector.h"
#include "scan/FatBootSector.h"
#include "scan/FatBootSectorLayout.h"
#include "scan/NtfsBootSector.h"
#include "scan/NtfsBootSectorLayout.h"

namespace tarnvik::lost {
namespace {

using common::ByteReader;

// Trailing spaces cut; bytes outside printable ASCII make the label unusable.
std::string fat_label(std::span<const std::uint8_t> s, std::size_t at) {
    std::string label(reinterpret_cast<const char*>(&s[at]), 11);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    // The padding has to be cut before this test, because the field is stored as NO NAME and four
    // spaces.
    if (label == "NO NAME") return {};
    for (char c : label)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return {};
    return label;
}

// The FAT parameter block as the parser decodes it, and what a formatter always writes beside
// it, which random sectors that happen to end in 55 AA do not: a jump, a media byte, at most four
// FATs, and FAT32's type text.
std::optional<BootSectorFields> decode_fat(std::span<const std::uint8_t> s) {
    namespace boot = scan::fat_boot;
    namespace extra = fat_boot_extra;
    const auto b = scan::FatBootSector::decode(s);
    if (!b) return std::nullopt;
    const std::uint8_t media = s[boot::media];
    if ((s[boot::jump] != 0xEB && s[boot::jump] != 0xE9) ||
        (media != boot::media_removable && media < boot::media_fixed))
        return std::nullopt;
    const bool fat32 = b->type == scan::FatType::Fat32;
    if (b->fat_count > 4 || b->cluster_count() == 0 ||
        (fat32 && std::memcmp(&s[boot::file_system_type], "FAT32", 5) != 0))
        return std::nullopt;
    BootSectorFields f;
    f.kind = VolumeKind::Fat;
    f.file_system = scan::fat_type_name(b->type);
    f.bytes_per_sector = b->bytes_per_sector;
    f.cluster_size = b->cluster_size();
    // Widened before multiplying: 2^23 sectors of 512 bytes already make 2^32 bytes, one more than
    // 32 bits can hold.
    f.length = std::uint64_t{b->total_sectors} * b->bytes_per_sector;
    f.table_offset = b->fat_offset();
    f.table_length = b->fat_length();
    f.data_offset = b->data_start();
    f.cluster_count = b->cluster_count();
    f.root_cluster = b->root_cluster;
    f.media = media;
    if (fat32) {
        const ByteReader r(s);
        const std::uint32_t backup = r.le16(extra::fat32_backup_boot);
        // A usable backup lies among the reserved sectors, ahead of the first FAT. Sector 6 with
        // 512-byte sectors gives offset 3072; for any refused value backup_offset stays 0, which
        // means no backup.
        if (backup != 0 && backup != 0xFFFF && backup < b->reserved_sectors)
            f.backup_offset = std::uint64_t{backup} * b->bytes_per_sector;
        // The label field counts only when the signature byte before it is set. FAT32 keeps both
        // at other offsets than FAT12 and FAT16, hence the two branches.
        if (s[extra::fat32_extended_signature] == extra::extended_signature) f.label = fat_label(s, extra::fat32_label);
    } else if (s[boot::extended_signature] == extra::extended_signature) {
        f.label = fat_label(s, boot::volume_label);
    }
    return f;
}

// Needs at least 512 bytes, which the caller has checked; the copy into the vector does not test
// for them.
std::optional<BootSectorFields> decode_ntfs(std::span<const std::uint8_t> s) {
    const std::vector<std::uint8_t> sector(s.begin(), s.begin() + 512);
    if (!scan::NtfsBootSector::looks_like_ntfs(sector)) return std::nullopt;
    const auto boot = scan::NtfsBootSector::decode(sector);
    if (!boot) return std::nullopt;
    const ByteReader r(s);
    const std::uint64_t sectors = r.le64(scan::ntfs_boot::total_sectors);
    const std::uint64_t mirror = r.le64(ntfs_extra::mirror_cluster);
    // The limit on sectors keeps the products below within 64 bits for sectors of up to 4096
    // bytes: at most 2^51 x 4096 = 2^63. The mirror is tested by division because its product is
    // what could wrap, so the cluster size must not be 0 here.
    if (sectors == 0 || sectors > (UINT64_MAX >> 13) || mirror > UINT64_MAX / boot->cluster_size) return std::nullopt;
    BootSectorFields f;
    f.kind = VolumeKind::Ntfs;
    f.file_system = "NTFS";
    f.bytes_per_sector = boot->bytes_per_sector;
    f.cluster_size = boot->cluster_size;
    // With a count of 2047 and 512-byte sectors the backup lies at 1048064 and the volume is
    // 1048576 bytes long.
    f.length = (sectors + 1) * boot->bytes_per_sector;
    f.backup_offset = sectors * boot->bytes_per_sector;
    f.table_offset = boot->mft_offset;
    f.mirror_offset = mirror * boot->cluster_size;
    f.record_size = boot->record_size;
    f.serial = r.le64(ntfs_extra::serial);
    // Both copies of the file table must start inside the volume, which can be tested only once
    // its length is known.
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
    // The main boot region and its backup come first, so a FAT that starts within those two
    // regions is refused, as is one at or past the volume's end. The first test counts in sectors,
    // the second in bytes.
    if (boot->fat_offset < 2 * exfat_extra::region_sectors || f.table_offset >= f.length) return std::nullopt;
    return f;
}

}  // namespace

std::optional<BootSectorFields> decode_boot_sector_fields(std::span<const std::uint8_t> s) {
    if (s.size() < 512 || s[510] != 0x55 || s[511] != 0xAA) return std::nullopt;
    // The name settles the choice: a sector that says NTFS or exFAT and fails that decoder is not
    // tried as FAT.
    if (std::memcmp(&s[scan::ntfs_boot::oem_id], "NTFS    ", 8) == 0) return decode_ntfs(s);
    if (std::memcmp(&s[3], "EXFAT   ", 8) == 0) return decode_exfat(s);
    return decode_fat(s);
}

bool boot_copies_agree(const BootSectorFields& fields, std::span<const std::uint8_t> a,
                       std::span<const std::uint8_t> b) {
    // A short copy agrees with nothing. Only the first 512 bytes are compared, even where the
    // volume's sectors are larger.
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
