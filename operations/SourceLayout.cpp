/*
 * Reads what a source holds without scanning its files: the partition table with its file systems,
 * or the single file system of a source without a table. source_volumes builds on that layout,
 * turning each recognised file system into a clipped extent with a label read through a window.
 */
#include "operations/SourceLayout.h"

#include <algorithm>

#include "dal/RawDeviceBlockSource.h"
#include "partition/PartitionBlockSource.h"
#include "partition/PartitionTable.h"
#include "scan/ParserSet.h"
#include "scan/VolumeLayout.h"

namespace tarnvik::operations {

SourceLayout read_source_layout(dal::IBlockSource& source) {
    const auto parsers = scan::create_default_parsers();
    SourceLayout read;
    read.layout = scan::read_volume_layout(source, parsers);
    // The whole source is probed only without a table; otherwise whole_source_file_system stays
    // empty.
    if (read.layout.scheme == partition::PartitionScheme::None)
        read.whole_source_file_system = scan::detect_file_system(parsers, source);
    read.sector_size = partition::table_sector_size(source);
    return read;
}

std::optional<SourceLayout> read_source_layout(const std::string& path, const SourceOpener& opener) {
    auto device = open_with(opener, path);
    if (!device) return std::nullopt;
    // This local block source owns the device, so the device is released when the function
    // returns.
    dal::RawDeviceBlockSource source(std::move(device));
    return read_source_layout(source);
}

std::vector<dal::VolumeInfo> source_volumes(dal::IBlockSource& source) {
    const auto parsers = scan::create_default_parsers();
    const SourceLayout read = read_source_layout(source);
    const std::uint64_t end = source.geometry().size_bytes;
    std::vector<dal::VolumeInfo> volumes;
    const auto add = [&](const std::string& file_system, std::uint64_t offset, std::uint64_t length) {
        // Besides skipping what lies past the end, the offset check keeps end - offset below from
        // wrapping.
        if (file_system.empty() || offset >= end) return;
        dal::VolumeInfo v;
        v.file_system = file_system;
        v.start_offset = offset;
        // A partition of 500 bytes at offset 800 on a source of 1000 bytes is cut to 200.
        v.length = std::min(length, end - offset);
        partition::PartitionBlockSource window(source, v.start_offset, v.length);
        v.label = scan::volume_label(parsers, window);
        volumes.push_back(std::move(v));
    };
    if (read.layout.scheme == partition::PartitionScheme::None) {
        add(read.whole_source_file_system, 0, end);
        return volumes;
    }
    // Entries without a byte range are dropped. Volumes are added in table order, which the stable
    // sort keeps for equal starts.
    for (const auto& entry : read.layout.partitions) {
        const auto range = partition::partition_byte_range(entry, read.sector_size);
        if (range) add(entry.filesystem, range->offset, range->length);
    }
    // In the order they lie on the source, as the platform lists a drive's.
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const dal::VolumeInfo& a, const dal::VolumeInfo& b) { return a.start_offset < b.start_offset; });
    return volumes;
}

}  // namespace tarnvik::operations
