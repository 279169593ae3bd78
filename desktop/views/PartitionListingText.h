// The text of the detail pane's partitions card: the scheme and partition count, then one line
// per partition with its file system and size in sectors; for a drive without a table, the file
// system that fills it.
#pragma once

#include <string>
#include <vector>

#include "desktop/services/DeviceDetailResult.h"
#include "records/DeviceInfo.h"

namespace tarnvik::desktop {

// "MBR, 2 partitions\n  #0: FAT32 (20480 sectors)\n  #1: Raw / unrecognized (2048 sectors)\n";
// "No partition table: the whole drive is one FAT32 file system, label CARD\n" (the label from
// the drive's volumes, when one of them starts at byte 0); "No partition table and no file
// system recognised\n"; "Partitions unavailable: " and the reason when the table could not be
// read.
std::string partitionListingText(const DeviceDetailResult& result, const std::vector<dal::VolumeInfo>& volumes = {});

}  // namespace tarnvik::desktop
