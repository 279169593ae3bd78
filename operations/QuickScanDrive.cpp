// The quick scan of a drive, partition by partition.
#include "operations/QuickScanDrive.h"

#include <algorithm>
#include <iterator>

#include "operations/ScanSource.h"
#include "partition/PartitionBlockSource.h"
#include "partition/PartitionTable.h"
#include "scan/ParserSet.h"
#include "scan/VolumeLayout.h"

namespace tarnvik::operations {
namespace {

// When no partition could be parsed, a reason met on one of them (it was recognised but could
// not be read, or holds an impossible field) says more than "nothing recognised".
bool tells_more(scan::ScanOutcome candidate, scan::ScanOutcome kept) {
    return kept == scan::ScanOutcome::NotRecognised && candidate != scan::ScanOutcome::Parsed;
}

// The failures of a partition's reads, as areas of the drive.
void add_failures(std::vector<dal::ReadFailure>& to, const std::vector<dal::ReadFailure>& from,
                  std::uint64_t base_offset) {
    for (const auto& f : from) dal::add_read_failure(to, {base_offset + f.offset, f.length});
}

}  // namespace

std::vector<ScannedVolume> scanned_volumes(const DriveScan& scan) {
    std::vector<ScannedVolume> volumes;
    for (const auto& e : scan.results.entries) {
        const bool known = std::any_of(volumes.begin(), volumes.end(),
                                       [&](const ScannedVolume& v) { return v.partition_index == e.partition_index; });
        if (!known) volumes.push_back({e.partition_index, {}, 0});
    }
    if (volumes.empty()) volumes.push_back({-1, {}, 0});
    for (auto& v : volumes) {
        if (v.partition_index < 0) {
            v.file_system = scan.results.file_system;
            v.size_bytes = scan.size_bytes;
            continue;
        }
        for (const auto& p : scan.layout.partitions) {
            if (static_cast<int>(p.index) != v.partition_index) continue;
            v.file_system = p.filesystem;
            if (const auto range = partition::partition_byte_range(p, scan.sector_size)) v.size_bytes = range->length;
        }
    }
    return volumes;
}

DriveScan quick_scan_drive(dal::IBlockSource& drive, const scan::ParserSet& parsers,
                           const std::function<bool()>& cancel_requested, std::optional<int> only_partition) {
    DriveScan scanned;
    scanned.size_bytes = drive.geometry().size_bytes;
    scanned.sector_size = partition::table_sector_size(drive);
    auto& layout = scanned.layout;
    layout = partition::read_partition_table(drive, scan::file_system_probe(parsers));
    if (layout.scheme == partition::PartitionScheme::None) {
        scanned.results = scan::parse_file_system(parsers, drive);
        return scanned;
    }

    // Extended containers, empty entries and entries beyond 64-bit byte offsets get no name here.
    partition::detect_filesystems(layout, drive, scan::file_system_probe(parsers));
    const std::uint32_t sector_size = scanned.sector_size;
    scan::ScanResults& all = scanned.results;
    bool first = true;
    for (const auto& entry : layout.partitions) {
        if (entry.filesystem.empty()) continue;
        if (only_partition && static_cast<std::int64_t>(entry.index) != *only_partition) continue;
        const auto range = partition::partition_byte_range(entry, sector_size);
        if (!range || range->length == 0) continue;
        if (!first && cancel_requested && cancel_requested()) break;
        first = false;

        partition::PartitionBlockSource window(drive, range->offset, range->length);
        auto found = scan::parse_file_system(parsers, window);
        add_failures(all.read_failures, found.read_failures, range->offset);
        all.damage += found.damage;
        for (auto use : found.boot_sector_backups) {
            use.partition_index = static_cast<int>(entry.index);
            use.start = range->offset;
            all.boot_sector_backups.push_back(use);
        }
        if (found.outcome == scan::ScanOutcome::Parsed) all.outcome = scan::ScanOutcome::Parsed;
        else if (tells_more(found.outcome, all.outcome)) all.outcome = found.outcome;
        if (found.file_system.empty()) continue;
        if (!all.file_system.empty()) all.file_system += " + ";
        all.file_system += found.file_system;
        rebase_extents(found, range->offset);
        for (auto& e : found.entries) e.partition_index = static_cast<int>(entry.index);
        // The first volume's entries are taken over whole: a copy would hold them twice while it
        // is made, and a drive is mostly one large volume.
        if (all.entries.empty()) {
            all.entries = std::move(found.entries);
        } else {
            all.entries.reserve(all.entries.size() + found.entries.size());
            std::move(found.entries.begin(), found.entries.end(), std::back_inserter(all.entries));
        }
    }
    return scanned;
}

DriveScan quick_scan_drive(dal::IBlockSource& drive, const std::function<bool()>& cancel_requested,
                           std::optional<int> only_partition) {
    return quick_scan_drive(drive, scan::create_default_parsers(), cancel_requested, only_partition);
}

}  // namespace tarnvik::operations
