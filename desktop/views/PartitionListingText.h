// The text of the detail pane's partitions card: the scheme and partition count, then one line
// per partition with its file system and size in sectors.
#pragma once

#include <string>

#include "desktop/services/DeviceDetailResult.h"

namespace tarnvik::desktop {

// "MBR, 2 partitions\n  #0: FAT32 (20480 sectors)\n  #1: Raw / unrecognized (2048 sectors)\n";
// "Partitions unavailable: " and the reason when the table could not be read.
std::string partitionListingText(const DeviceDetailResult& result);

}  // namespace tarnvik::desktop
