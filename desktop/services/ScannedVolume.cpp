/*
 * Collects the distinct partition indexes of the scanned entries, in order of first appearance,
 * and then reads the volume layout from the source again to give them a file system and a size. An
 * index that the layout lacks keeps an empty file system and size 0.
 */
#include "desktop/services/ScannedVolume.h"

#include <algorithm>

#include "partition/PartitionTable.h"
#include "scan/ParserSet.h"
#include "scan/VolumeLayout.h"

namespace tarnvik::desktop {

std::vector<ScannedVolume> describeScannedVolumes(dal::IBlockSource& source, const scan::ScanResults& results) {
    std::vector<ScannedVolume> volumes;
    for (const auto& e : results.entries) {
        const bool known = std::any_of(volumes.begin(), volumes.end(),
                                       [&](const ScannedVolume& v) { return v.partitionIndex == e.partition_index; });
        if (!known) volumes.push_back({e.partition_index, {}, 0});
    }
    // Results without entries still give one volume, index -1, so the returned list is never
    // empty.
    if (volumes.empty()) volumes.push_back({-1, {}, 0});

    const auto parsers = scan::create_default_parsers();
    auto layout = scan::read_volume_layout(source, parsers);
    const std::uint32_t sector_size = partition::table_sector_size(source);
    for (auto& v : volumes) {
        if (v.partitionIndex < 0) {
            v.fileSystem = results.file_system;
            v.sizeBytes = source.geometry().size_bytes;
            continue;
        }
        for (const auto& p : layout.partitions) {
            if (static_cast<int>(p.index) != v.partitionIndex) continue;
            v.fileSystem = p.filesystem;
            // A partition without a valid byte range keeps size 0, though its file system is
            // named.
            if (const auto range = partition::partition_byte_range(p, sector_size)) v.sizeBytes = range->length;
        }
    }
    return volumes;
}

}  // namespace tarnvik::desktop
