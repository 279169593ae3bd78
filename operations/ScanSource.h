// Opening what an operation reads: a drive or image, or one partition of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "operations/ImageSource.h"
#include "records/IBlockSource.h"
#include "scan/ScanEntry.h"

namespace tarnvik::operations {

struct ScanSource {
    std::unique_ptr<dal::IBlockSource> drive;      // the whole source
    std::unique_ptr<dal::IBlockSource> partition;  // a window of drive, when one was chosen
    std::uint64_t base_offset = 0;                 // where the scanned source starts on the drive
    int partition_index = -1;                      // the partition's index in the table; -1 for the whole drive
    partition::SectorSizeChoice sector;            // the sector size the drive is read with, and why
    std::optional<ImageMapSummary> map;            // an image's map, when it is read with one
    dal::IBlockSource& scanned() { return partition ? *partition : *drive; }
};

// Why open_scan_source gave nothing.
enum class ScanSourceError {
    None,
    CannotOpen,         // the source cannot be opened
    NoSuchPartition,    // the index names no entry of the partition table
    ExtendedContainer,  // the index names an extended container, not a partition
    NoReadableSectors,  // the partition has no sectors, or none inside the drive
    BadSourceOptions,   // the sector size or the map given (or the map beside the image) cannot be used: detail says why
};

struct ScanSourceOpening {
    std::optional<ScanSource> source;  // set exactly when error is None
    ScanSourceError error = ScanSourceError::None;
    std::size_t partition_count = 0;  // NoSuchPartition: how many partitions the table has
    std::string detail;               // BadSourceOptions: why, for people
};

// Opens the source read-only, as the options and an image's table and map say (see
// prepare_source), and, with a partition index, the window over the partition of that index in
// its table. Prints nothing.
ScanSourceOpening open_scan_source(const std::string& source_path, std::optional<int> partition_index,
                                   const SourceOptions& options = {});

// Moves the extents of entries found on a partition so that they are offsets on the drive.
void rebase_extents(scan::ScanResults& results, std::uint64_t base_offset);

// The quick scan of the scanned source with the default parsers. With drive_offsets, extents
// (and the areas of failed reads) are offsets on the drive (for reading back from the whole drive); otherwise on the
// scanned source. A source opened without a partition is scanned as quick_scan_drive does: every partition of its
// table, or the drive itself when it has none; its extents are drive offsets either way. Entries found on a chosen
// partition carry its index, as those of a drive scanned partition by partition do.
scan::ScanResults quick_scan(ScanSource& source, bool drive_offsets);

}  // namespace tarnvik::operations
