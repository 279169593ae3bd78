#include "operations/QuickScanDrive.h"

#include "partition/PartitionBlockSource.h"
#include "partition/PartitionTable.h"
#include "scan/ParserSet.h"

namespace tarnvik::operations {

scan::ScanResults quick_scan_drive(dal::IBlockSource& drive, const scan::ParserSet& parsers,
                                   const std::function<bool()>& cancel_requested) {
    auto layout = partition::read_partition_table(drive, parsers);
    if (layout.scheme == partition::PartitionScheme::None) return scan::parse_file_system(parsers, drive);

    // Extended containers, empty entries and entries beyond 64-bit byte offsets get no name here.
    partition::detect_filesystems(layout, drive, parsers);
    const std::uint32_t sector_size = partition::table_sector_size(drive);
    scan::ScanResults all;
    bool first = true;
    for (const auto& entry : layout.partitions) {
        if (entry.filesystem.empty()) continue;
        const auto range = partition::partition_byte_range(entry, sector_size);
        if (!range || range->length == 0) continue;
        if (!first && cancel_requested && cancel_requested()) break;
        first = false;

        partition::PartitionBlockSource window(drive, range->offset, range->length);
        auto found = scan::parse_file_system(parsers, window);
        if (found.file_system.empty()) continue;
        if (!all.file_system.empty()) all.file_system += " + ";
        all.file_system += found.file_system;
        all.entries.reserve(all.entries.size() + found.entries.size());
        for (auto& e : found.entries) {
            for (auto& extent : e.extents)
                if (!extent.sparse) extent.offset += range->offset;
            e.partition_index = static_cast<int>(entry.index);
            all.entries.push_back(std::move(e));
        }
    }
    return all;
}

}  // namespace tarnvik::operations
