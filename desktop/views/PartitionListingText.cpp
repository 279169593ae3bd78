/*
 * Words a partition table result for display, settling the cases in order: a failed read, a drive
 * without a table, then the table's entries. The volume list is consulted only for the label of a
 * file system that fills the drive.
 */
#include "desktop/views/PartitionListingText.h"

namespace tarnvik::desktop {

std::string partitionListingText(const DeviceDetailResult& result, const std::vector<dal::VolumeInfo>& volumes) {
    if (!result.ok) return "Partitions unavailable: " + result.error;
    const auto& layout = result.layout;
    if (layout.scheme == partition::PartitionScheme::None) {
        if (layout.outcome != partition::TableOutcome::WholeDeviceFileSystem)
            return "No partition table and no file system recognised\n";
        std::string text = "No partition table: the whole drive is one " + layout.whole_device_filesystem + " file system";
        // The first labelled volume at byte 0 wins; an unlabelled one there is passed over.
        for (const auto& volume : volumes)
            if (volume.start_offset == 0 && !volume.label.empty()) {
                text += ", label " + volume.label;
                break;
            }
        return text + "\n";
    }
    // None has returned above, so whatever is not Mbr here reads as GPT.
    std::string text = layout.scheme == partition::PartitionScheme::Mbr ? "MBR" : "GPT";
    const auto count = layout.partitions.size();
    text += ", " + std::to_string(count) + (count == 1 ? " partition\n" : " partitions\n");
    // Extended containers are never probed, so they read as raw.
    for (const auto& entry : layout.partitions) {
        // The entry's own index is printed, not its position in the list.
        text += "  #" + std::to_string(entry.index) + ": ";
        text += entry.filesystem.empty() ? std::string("Raw / unrecognized") : entry.filesystem;
        text += " (" + std::to_string(entry.sector_count) + " sectors)\n";
    }
    return text;
}

}  // namespace tarnvik::desktop
