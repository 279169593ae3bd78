// Opening what a subcommand reads: a drive or image, or one partition of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dal/IBlockSource.h"
#include "scan/ScanEntry.h"

namespace tarnvik::cli {

struct ScanTarget {
    std::unique_ptr<dal::IBlockSource> drive;      // the whole SOURCE
    std::unique_ptr<dal::IBlockSource> partition;  // a window of drive, when one was chosen
    std::uint64_t base_offset = 0;                 // where the scanned source starts on the drive
    dal::IBlockSource& scanned() { return partition ? *partition : *drive; }
};

// Why open_scan_target gave nothing.
enum class ScanTargetError {
    None,
    CannotOpen,        // SOURCE cannot be opened: exit code 1
    NoSuchPartition,   // the index names no partition that can be scanned: exit code 2
};

// Opens SOURCE read-only and, with a partition index, the window over the partition of that
// index in its table. On failure prints a clear message to standard error, stores the reason
// in error when given, and returns nothing.
std::optional<ScanTarget> open_scan_target(const std::string& source_path, std::optional<int> partition_index,
                                           ScanTargetError* error = nullptr);

// Moves the extents of entries found on a partition so that they are offsets on the drive.
void rebase_extents(scan::ScanResults& results, std::uint64_t base_offset);

}  // namespace tarnvik::cli
