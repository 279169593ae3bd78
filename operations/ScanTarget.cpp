/*
 * Turns a path and an optional partition index into a ScanTarget over the raw device, and runs the
 * quick scan on it. The table is read from the drive, the matching entry is checked, and its byte
 * range gives both the window and base_offset. The scan later adds that base_offset to what it
 * found in the window, so the two must be set together.
 */
#include "operations/ScanTarget.h"

#include "dal/RawDeviceBlockSource.h"
#include "operations/QuickScanDrive.h"
#include "os/IRawDevice.h"
#include "partition/PartitionBlockSource.h"
#include "partition/PartitionTable.h"
#include "scan/ParserSet.h"

namespace tarnvik::operations {
namespace {

ScanTargetOpening failed(ScanTargetError error, std::size_t partition_count = 0) {
    ScanTargetOpening opening;
    opening.error = error;
    opening.partition_count = partition_count;
    return opening;
}

}  // namespace

ScanTargetOpening open_scan_target(const std::string& source_path, std::optional<int> partition_index) {
    auto device = os::open_raw_device(source_path);
    if (!device) return failed(ScanTargetError::CannotOpen);
    ScanTarget target;
    target.drive = std::make_unique<dal::RawDeviceBlockSource>(std::move(device));
    if (partition_index) {
        const int wanted = *partition_index;
        auto parsers = scan::create_default_parsers();
        const auto layout = partition::read_partition_table(*target.drive, parsers);
        const partition::PartitionEntry* entry = nullptr;
        // The index is compared as unsigned, so a negative request is ruled out first and ends as
        // NoSuchPartition.
        for (const auto& e : layout.partitions)
            if (wanted >= 0 && e.index == static_cast<std::uint32_t>(wanted)) entry = &e;
        if (!entry) return failed(ScanTargetError::NoSuchPartition, layout.partitions.size());
        if (entry->kind == partition::PartitionKind::Extended) return failed(ScanTargetError::ExtendedContainer);
        const auto range = partition::partition_byte_range(*entry, partition::table_sector_size(*target.drive));
        // range may be empty, so this check has to come before the window and base_offset are
        // taken from it.
        if (entry->sector_count == 0 || !range) return failed(ScanTargetError::NoReadableSectors);
        target.partition = std::make_unique<partition::PartitionBlockSource>(*target.drive, range->offset,
                                                                             range->length);
        target.base_offset = range->offset;
    }
    ScanTargetOpening opening;
    opening.target = std::move(target);
    return opening;
}

// Changes the results in place: an extent at 512 with a base of 2048 ends at 2560. Sparse extents
// keep their offset.
void rebase_extents(scan::ScanResults& results, std::uint64_t base_offset) {
    if (base_offset == 0) return;
    for (auto& entry : results.entries)
        for (auto& extent : entry.extents)
            if (!extent.sparse) extent.offset += base_offset;
}

scan::ScanResults quick_scan(ScanTarget& target, bool drive_offsets) {
    auto parsers = scan::create_default_parsers();
    // drive_offsets has no effect on this path, since without a window there is no base to add.
    if (!target.partition) return quick_scan_drive(*target.drive, parsers);
    auto results = scan::parse_file_system(parsers, target.scanned());
    if (drive_offsets) {
        rebase_extents(results, target.base_offset);
        for (auto& f : results.read_failures) f.offset += target.base_offset;
    }
    return results;
}

}  // namespace tarnvik::operations
