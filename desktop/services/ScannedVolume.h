// The volumes a quick scan went through, as the results browser names its top-level nodes: the
// partition's index, its file system and its size, from the layout the scan read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "operations/QuickScanDrive.h"

namespace tarnvik::desktop {

struct ScannedVolume {
    int partitionIndex = -1;  // as ScanEntry::partition_index: -1 for a drive without a table
    std::string fileSystem;   // "FAT12", "FAT16", "FAT32", "NTFS", "exFAT"; empty when not known
    std::uint64_t sizeBytes = 0;
};

// operations::scanned_volumes in the desktop's terms. Reads nothing.
inline std::vector<ScannedVolume> describeScannedVolumes(const operations::DriveScan& scan) {
    std::vector<ScannedVolume> volumes;
    for (const auto& v : operations::scanned_volumes(scan))
        volumes.push_back({v.partition_index, v.file_system, v.size_bytes});
    return volumes;
}

}  // namespace tarnvik::desktop
