// exFAT: boot-sector probe, then the FAT, the bitmap and the directory walk over the volume.
#include "scan/ExfatParser.h"

#include <algorithm>
#include <vector>

#include "common/Utf16Name.h"
#include "dal/ReadExact.h"
#include "dal/ReadOrZero.h"
#include "scan/ExfatBootSector.h"
#include "scan/ExfatDirectoryWalker.h"
#include "scan/ExfatEntryLayout.h"
#include "scan/ExfatVolume.h"

namespace tarnvik::scan {

bool ExfatParser::probe(dal::IBlockSource& source) const {
    std::vector<std::uint8_t> sector;
    // Recognised by its signature: a field that is impossible is the parse's to name.
    return dal::read_boot_sector(source, sector) && ExfatBootSector::has_signature(sector);
}

std::string ExfatParser::label(dal::IBlockSource& source) const {
    constexpr std::uint64_t kMaxRootBytes = 64 * 1024;
    std::vector<std::uint8_t> sector;
    if (!dal::read_boot_sector(source, sector)) return {};
    const auto boot = ExfatBootSector::decode(sector);
    if (!boot || boot->root_cluster < 2) return {};
    const std::uint64_t offset = boot->cluster_offset(boot->root_cluster);
    if (offset >= source.geometry().size_bytes) return {};
    std::vector<std::uint8_t> root(static_cast<std::size_t>(std::min(boot->cluster_size(), kMaxRootBytes)));
    std::vector<std::uint8_t> scratch;
    dal::read_or_zero(source, offset, root, scratch);  // an unreadable sector holds no entry
    constexpr std::uint8_t kLabelEntry = exfat_entry::in_use | exfat_label::type;
    for (std::size_t e = 0; e + exfat_entry::size <= root.size(); e += exfat_entry::size) {
        const std::uint8_t type = root[e + exfat_entry::entry_type];
        if (type == 0) break;  // the end of the directory
        if (type != kLabelEntry) continue;
        const std::size_t count =
            std::min<std::size_t>(root[e + exfat_label::character_count], exfat_label::max_characters);
        return utf16_to_narrow_name(root.data() + e + exfat_label::label, count * 2);
    }
    return {};
}

ScanResults ExfatParser::parse(dal::IBlockSource& source) const {
    ScanResults results;
    results.file_system = name();
    std::vector<std::uint8_t> sector;
    if (!dal::read_boot_sector(source, sector)) return given_up(std::move(results), ScanOutcome::Unreadable);
    std::string why;
    const auto boot = ExfatBootSector::decode(sector, &why);
    if (!boot) return given_up(std::move(results), ScanOutcome::DamagedField, why);
    // Opening reads the FAT; only one that lies past the end of the source stops the parse.
    auto volume = ExfatVolume::open(source, *boot);
    if (!volume) return given_up(std::move(results), ScanOutcome::Unreadable);
    results.outcome = ScanOutcome::Parsed;
    results.damage.fat_bytes_unread = volume->fat_bytes_unread();
    ExfatDirectoryWalker(*volume, results.entries, results.damage).walk_root();
    return results;
}

}  // namespace tarnvik::scan
