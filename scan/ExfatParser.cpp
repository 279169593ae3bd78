// exFAT: boot-sector probe, then the FAT, the bitmap and the directory walk over the volume.
#include "scan/ExfatParser.h"

#include <vector>

#include "dal/ReadExact.h"
#include "scan/ExfatBootSector.h"
#include "scan/ExfatDirectoryWalker.h"
#include "scan/ExfatVolume.h"

namespace tarnvik::scan {

bool ExfatParser::probe(dal::IBlockSource& source) const {
    std::vector<std::uint8_t> sector;
    // Recognised by its signature: a field that is impossible is the parse's to name.
    return dal::read_boot_sector(source, sector) && ExfatBootSector::has_signature(sector);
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
