// The copy a volume keeps of its boot sector, for the volume whose boot sector is damaged: FAT32's
// at the sector its boot sector names (sector 6, the copy's own field naming it too), exFAT's
// backup boot region at sector 12 with its checksum, NTFS's in the volume's last sector.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "records/IBlockSource.h"

namespace tarnvik::scan {

struct BootSectorCopy {
    std::uint64_t offset = 0;  // of the copy, from the volume's start
    std::uint64_t length = 0;  // bytes it stands for at the volume's start: a sector, or exFAT's region
    std::uint64_t sector = 0;  // its sector number, as people are told
};

// The copy of the boot sector of a volume at byte 0 of source whose first sector is neither a
// boot sector nor a partition table: one that decodes, holds its own checks (FAT32's copy names
// its own sector, exFAT's region checksum holds, NTFS's counts the sectors before it) and lies
// where the volume keeps it. Nothing when there is none.
std::optional<BootSectorCopy> find_boot_sector_copy(dal::IBlockSource& source);

// The exFAT boot checksum of a boot region (its first twelve sectors of bps bytes): over the
// first eleven but the volume flags and the share in use, repeated through the twelfth.
bool exfat_boot_region_checksum_holds(std::span<const std::uint8_t> region, std::uint32_t bps);

}  // namespace tarnvik::scan
