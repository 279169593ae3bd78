// What a drive or image holds before any scan: its partition table with the file system of each
// partition, or the one file system that starts at its first byte. Both programs list it (the
// partitions command, the detail pane) and the scan wizard offers its partitions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operations/SourceOpener.h"
#include "partition/PartitionLayout.h"
#include "records/DeviceInfo.h"
#include "records/IBlockSource.h"

namespace tarnvik::operations {

struct SourceLayout {
    partition::PartitionLayout layout;
    std::string whole_source_file_system;  // without a table: the file system at byte 0, if any
    std::uint32_t sector_size = 512;       // the unit of the table's sector numbers
};

// Reads the table and probes each partition (and, without a table, the source itself).
SourceLayout read_source_layout(dal::IBlockSource& source);
// The same for a drive or image opened for it and closed again; nothing when it cannot be opened.
std::optional<SourceLayout> read_source_layout(const std::string& path, const SourceOpener& opener = {});

// The file systems of a disk image as a drive's card lists them, found by the program's own
// parsers (the same on every platform): one per partition holding one, in the order they lie on
// the source, or the source's own when it has no table; each with its label and the extent it
// occupies, clipped to the source's end. None has a path or a letter.
std::vector<dal::VolumeInfo> source_volumes(dal::IBlockSource& source);

}  // namespace tarnvik::operations
