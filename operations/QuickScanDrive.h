// The quick scan of a whole drive: every partition of its table whose file system a parser
// recognises, or the drive itself from byte 0 when it has no table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "partition/PartitionLayout.h"
#include "records/IBlockSource.h"
#include "scan/IFileSystemParser.h"
#include "scan/ScanEntry.h"

namespace tarnvik::operations {

// A quick scan of a drive with the partition table it read, so that whoever shows the results
// names the volumes without reading the table again.
struct DriveScan {
    scan::ScanResults results;
    partition::PartitionLayout layout;  // scheme None for a drive without a table
    std::uint32_t sector_size = 512;    // the unit of the table's sector numbers
    std::uint64_t size_bytes = 0;       // the drive's
};

// One volume the entries of a drive scan came from.
struct ScannedVolume {
    int partition_index = -1;  // as ScanEntry::partition_index: -1 for a drive without a table
    std::string file_system;   // "NTFS", "FAT32", "exFAT"; empty when not known
    std::uint64_t size_bytes = 0;
};

// One volume per partition index the entries carry, in the order they first appear (a drive
// without entries is one volume of its own). Reads nothing.
std::vector<ScannedVolume> scanned_volumes(const DriveScan& scan);

// Reads the drive's partition table and parses each partition with a recognised file system
// in table order, through a window over the partition; extents come back as byte offsets on
// the drive and each entry carries its partition's index. A drive without a table is parsed
// from byte 0 and its entries carry -1. file_system names every volume scanned, in order,
// joined by " + ". outcome is Parsed when one partition was parsed; otherwise the first reason
// other than NotRecognised that a partition gave, or NotRecognised. cancel_requested, when set,
// is asked between two partitions (never before the first): once it answers true no further
// partition is read and what was found is returned. With only_partition, the partition of that
// index is the only one parsed (a drive without a table is then parsed as a whole all the same).
DriveScan quick_scan_drive(dal::IBlockSource& drive, const scan::ParserSet& parsers,
                                   const std::function<bool()>& cancel_requested = {},
                                   std::optional<int> only_partition = std::nullopt);
// The same with the default parsers (FAT32, NTFS, exFAT).
DriveScan quick_scan_drive(dal::IBlockSource& drive, const std::function<bool()>& cancel_requested = {},
                           std::optional<int> only_partition = std::nullopt);

}  // namespace tarnvik::operations
