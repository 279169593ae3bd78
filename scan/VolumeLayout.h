// The volumes of a source: its partition table read with the parsers as the probe for a
// file system at byte 0, and the file system of every partition named by them.
#pragma once

#include "partition/PartitionTable.h"
#include "scan/IFileSystemParser.h"

namespace tarnvik::scan {

// The probe the partition layer asks: detect_file_system with these parsers. parsers must
// outlive the probe.
partition::FileSystemProbe file_system_probe(const ParserSet& parsers);

// read_partition_table, then detect_filesystems, both with the parsers as the probe.
partition::PartitionLayout read_volume_layout(dal::IBlockSource& source, const ParserSet& parsers);

}  // namespace tarnvik::scan
