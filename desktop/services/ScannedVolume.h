// The volumes a quick scan went through, as the results browser names its top-level nodes: the
// partition's index, its file system and its size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/IBlockSource.h"
#include "scan/ScanEntry.h"

namespace tarnvik::desktop {

struct ScannedVolume {
    int partitionIndex = -1;  // as ScanEntry::partition_index: -1 for a drive without a table
    std::string fileSystem;   // "FAT12", "FAT16", "FAT32", "NTFS", "exFAT"; empty when not known
    std::uint64_t sizeBytes = 0;
};

// One volume per partition index the entries carry, in the order they first appear. Sizes and
// names come from the source's partition table (a drive without a table is one volume of the
// source's capacity). Reads a few sectors; call it off the user-interface thread for a drive.
std::vector<ScannedVolume> describeScannedVolumes(dal::IBlockSource& source, const scan::ScanResults& results);

}  // namespace tarnvik::desktop
