#include "desktop/views/PartitionListingText.h"

namespace tarnvik::desktop {

std::string partitionListingText(const DeviceDetailResult& result) {
    if (!result.ok) return "Partitions unavailable: " + result.error;
    const auto& layout = result.layout;
    std::string text;
    switch (layout.scheme) {
    case partition::PartitionScheme::Mbr: text = "MBR"; break;
    case partition::PartitionScheme::Gpt: text = "GPT"; break;
    case partition::PartitionScheme::None: text = "No partition table (superfloppy)"; break;
    }
    const auto count = layout.partitions.size();
    text += ", " + std::to_string(count) + (count == 1 ? " partition\n" : " partitions\n");
    // Extended containers are never probed, so they read as raw.
    for (const auto& entry : layout.partitions) {
        text += "  #" + std::to_string(entry.index) + ": ";
        text += entry.filesystem.empty() ? std::string("Raw / unrecognized") : entry.filesystem;
        text += " (" + std::to_string(entry.sector_count) + " sectors)\n";
    }
    return text;
}

}  // namespace tarnvik::desktop
