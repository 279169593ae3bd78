/*
 * Opens a drive or image, passes the device through prepare_source, and optionally lays a window
 * over one partition picked by its table index. Each failed step returns early with an error code
 * built by failed. quick_scan then reads either the window or the whole drive, and base_offset
 * links the two coordinate systems when the caller wants offsets on the drive.
 */
#include "operations/ScanSource.h"

#include "dal/RawDeviceBlockSource.h"
#include "operations/QuickScanDrive.h"
#include "os/IRawDevice.h"
#include "partition/PartitionBlockSource.h"
#include "partition/PartitionTable.h"
#include "scan/ParserSet.h"
#include "scan/VolumeLayout.h"

namespace tarnvik::operations {
namespace {

ScanSourceOpening failed(ScanSourceError error, std::size_t partition_count = 0) {
    ScanSourceOpening opening;
    opening.error = error;
    opening.partition_count = partition_count;
    return opening;
}

}  // namespace

ScanSourceOpening open_scan_source(const std::string& source_path, std::optional<int> partition_index,
                                   const SourceOptions& options) {
    auto device = os::open_raw_device(source_path);
    if (!device) return failed(ScanSourceError::CannotOpen);
    // prepare_source takes over the device and hands back the source to read, so the partition
    // table below is already read through the chosen options.
    auto prepared = prepare_source(std::make_unique<dal::RawDeviceBlockSource>(std::move(device)), source_path, options);
    if (!prepared.source) {
        auto refused = failed(ScanSourceError::BadSourceOptions);
        refused.detail = std::move(prepared.detail);
        return refused;
    }
    ScanSource opened;
    opened.drive = std::move(prepared.source);
    opened.sector = prepared.sector;
    opened.map = std::move(prepared.map);
    if (partition_index) {
        const int wanted = *partition_index;
        auto parsers = scan::create_default_parsers();
        const auto layout = partition::read_partition_table(*opened.drive, scan::file_system_probe(parsers));
        const partition::PartitionEntry* entry = nullptr;
        // Matches the table's own index, not the position in the list. Without the wanted >= 0
        // test, -1 would be cast to 4294967295 and compared as a real index.
        for (const auto& e : layout.partitions)
            if (wanted >= 0 && e.index == static_cast<std::uint32_t>(wanted)) entry = &e;
        if (!entry) return failed(ScanSourceError::NoSuchPartition, layout.partitions.size());
        if (entry->kind == partition::PartitionKind::Extended) return failed(ScanSourceError::ExtendedContainer);
        const auto range = partition::partition_byte_range(*entry, partition::table_sector_size(*opened.drive));
        if (entry->sector_count == 0 || !range) return failed(ScanSourceError::NoReadableSectors);
        // The window is built on the object drive owns, whose address stays the same when opened
        // is moved into the result.
        opened.partition = std::make_unique<partition::PartitionBlockSource>(*opened.drive, range->offset,
                                                                             range->length);
        opened.base_offset = range->offset;
        opened.partition_index = wanted;
    }
    ScanSourceOpening opening;
    opening.source = std::move(opened);
    return opening;
}

// Adds in place, so call it once per result set: with a base of 1048576 an extent at 4096 becomes
// 1052672, and a second call would shift it again.
void rebase_extents(scan::ScanResults& results, std::uint64_t base_offset) {
    if (base_offset == 0) return;
    for (auto& entry : results.entries)
        for (auto& extent : entry.extents)
            if (!extent.sparse) extent.offset += base_offset;
}

scan::ScanResults quick_scan(ScanSource& source, bool drive_offsets) {
    auto parsers = scan::create_default_parsers();
    if (!source.partition) return quick_scan_drive(*source.drive, parsers).results;
    auto results = scan::parse_file_system(parsers, source.scanned());
    for (auto& e : results.entries) e.partition_index = source.partition_index;
    // Extents and failed reads move together, so that both stay in the same coordinates.
    if (drive_offsets) {
        rebase_extents(results, source.base_offset);
        for (auto& f : results.read_failures) f.offset += source.base_offset;
    }
    return results;
}

}  // namespace tarnvik::operations
