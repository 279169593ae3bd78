#include "operations/SourceLayout.h"

#include "dal/RawDeviceBlockSource.h"
#include "partition/PartitionTable.h"
#include "scan/ParserSet.h"
#include "scan/VolumeLayout.h"

namespace tarnvik::operations {

SourceLayout read_source_layout(dal::IBlockSource& source) {
    const auto parsers = scan::create_default_parsers();
    SourceLayout read;
    read.layout = scan::read_volume_layout(source, parsers);
    if (read.layout.scheme == partition::PartitionScheme::None)
        read.whole_source_file_system = scan::detect_file_system(parsers, source);
    read.sector_size = partition::table_sector_size(source);
    return read;
}

std::optional<SourceLayout> read_source_layout(const std::string& path, const SourceOpener& opener) {
    auto device = open_with(opener, path);
    if (!device) return std::nullopt;
    dal::RawDeviceBlockSource source(std::move(device));
    return read_source_layout(source);
}

}  // namespace tarnvik::operations
