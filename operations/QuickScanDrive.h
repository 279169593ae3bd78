// The quick scan of a whole drive: every partition of its table whose file system a parser
// recognises, or the drive itself from byte 0 when it has no table.
#pragma once

#include <functional>
#include <optional>

#include "records/IBlockSource.h"
#include "scan/IFileSystemParser.h"
#include "scan/ScanEntry.h"

namespace tarnvik::operations {

// Reads the drive's partition table and parses each partition with a recognised file system
// in table order, through a window over the partition; extents come back as byte offsets on
// the drive and each entry carries its partition's index. A drive without a table is parsed
// from byte 0 and its entries carry -1. file_system names every volume scanned, in order,
// joined by " + ". outcome is Parsed when one partition was parsed; otherwise the first reason
// other than NotRecognised that a partition gave, or NotRecognised. cancel_requested, when set,
// is asked between two partitions (never before the first): once it answers true no further
// partition is read and what was found is returned. With only_partition, the partition of that
// index is the only one parsed (a drive without a table is then parsed as a whole all the same).
scan::ScanResults quick_scan_drive(dal::IBlockSource& drive, const scan::ParserSet& parsers,
                                   const std::function<bool()>& cancel_requested = {},
                                   std::optional<int> only_partition = std::nullopt);

}  // namespace tarnvik::operations
