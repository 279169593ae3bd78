// exFAT: boot-sector probe, then the FAT, the bitmap and the directory walk over the volume.
#include "scan/ExfatParser.h"

#include <vector>

#include "scan/ExfatBootSector.h"
#include "scan/ExfatDirectoryWalker.h"
#include "scan/ExfatVolume.h"
#include "scan/ReadExact.h"

namespace tarnvik::scan {

bool ExfatParser::probe(dal::IBlockSource& source) const {
    std::vector<std::uint8_t> sector;
    return read_boot_sector(source, sector) && ExfatBootSector::decode(sector).has_value();
}

ScanResults ExfatParser::parse(dal::IBlockSource& source) const {
    ScanResults results;
    results.file_system = name();
    std::vector<std::uint8_t> sector;
    if (!read_boot_sector(source, sector)) return results;
    const auto boot = ExfatBootSector::decode(sector);
    if (!boot) return results;
    auto volume = ExfatVolume::open(source, *boot);
    if (!volume) return results;
    ExfatDirectoryWalker(*volume, results.entries).walk_root();
    return results;
}

}  // namespace tarnvik::scan
