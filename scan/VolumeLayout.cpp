/*
 * Wraps detect_file_system as the partition layer's probe and uses that one probe for both steps
 * of reading a layout.
 */
#include "scan/VolumeLayout.h"

#include "scan/ParserSet.h"

namespace tarnvik::scan {

partition::FileSystemProbe file_system_probe(const ParserSet& parsers) {
    return [&parsers](dal::IBlockSource& source) { return detect_file_system(parsers, source); };
}

partition::PartitionLayout read_volume_layout(dal::IBlockSource& source, const ParserSet& parsers) {
    const auto probe = file_system_probe(parsers);
    auto layout = partition::read_partition_table(source, probe);
    // Needs the layout from the table read, so it runs second.
    partition::detect_filesystems(layout, source, probe);
    return layout;
}

}  // namespace tarnvik::scan
