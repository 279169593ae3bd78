/*
 * Turns a source path and an optional partition index into a block source to scan. The partition
 * is looked up in the table read from the opened drive and becomes a window over it. Offsets found
 * through that window count from its start, and rebase_extents turns them into drive offsets with
 * the target's base_offset.
 */
#include "cli/ScanTarget.h"

#include <iostream>

#include "dal/RawDeviceBlockSource.h"
#include "os/IRawDevice.h"
#include "partition/PartitionBlockSource.h"
#include "partition/PartitionTable.h"
#include "scan/ParserSet.h"

namespace tarnvik::cli {
namespace {

std::optional<ScanTarget> fail(ScanTargetError reason, ScanTargetError* error) {
    if (error) *error = reason;
    return std::nullopt;
}

}  // namespace

std::optional<ScanTarget> open_scan_target(const std::string& source_path, std::optional<int> partition_index,
                                           ScanTargetError* error) {
    if (error) *error = ScanTargetError::None;
    auto device = os::open_raw_device(source_path);
    if (!device) {
        std::cerr << "tarnvik: cannot open source: " << source_path << "\n";
        return fail(ScanTargetError::CannotOpen, error);
    }
    ScanTarget target;
    target.drive = std::make_unique<dal::RawDeviceBlockSource>(std::move(device));
    if (!partition_index) return target;

    const int wanted = *partition_index;
    auto parsers = scan::create_default_parsers();
    const auto layout = partition::read_partition_table(*target.drive, parsers);
    const partition::PartitionEntry* entry = nullptr;
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    for (const auto& e : layout.partitions)
        if (wanted >= 0 && e.index == static_cast<std::uint32_t>(wanted)) entry = &e;
    if (!entry) {
        std::cerr << "tarnvik: no partition with index " << wanted << " on " << source_path << " (it has "
                  << layout.partitions.size() << "; see 'tarnvik partitions " << source_path << "')\n";
        return fail(ScanTargetError::NoSuchPartition, error);
    }
    if (entry->kind == partition::PartitionKind::Extended) {
        std::cerr << "tarnvik: partition " << wanted
                  << " is an extended container; scan one of the logical partitions inside it\n";
        return fail(ScanTargetError::NoSuchPartition, error);
    }
    const auto range = partition::partition_byte_range(*entry, partition::table_sector_size(*target.drive));
    if (entry->sector_count == 0 || !range) {
        std::cerr << "tarnvik: partition " << wanted << " has no sectors that can be read\n";
        return fail(ScanTargetError::NoSuchPartition, error);
    }
    // The window is built on the drive object, which sits on the heap and so stays in place when
    // target is moved to the caller.
    target.partition = std::make_unique<partition::PartitionBlockSource>(*target.drive, range->offset, range->length);
    target.base_offset = range->offset;
    return target;
}

// With a base of 1048576, offset 4096 becomes 1052672. Sparse extents are left alone, and a second
// call would shift the others again.
void rebase_extents(scan::ScanResults& results, std::uint64_t base_offset) {
    if (base_offset == 0) return;
    for (auto& entry : results.entries)
        for (auto& extent : entry.extents)
            if (!extent.sparse) extent.offset += base_offset;
}

}  // namespace tarnvik::cli
