// What the detail pane shows of a drive's partitions: its table with the file system of each
// partition, or why it could not be read.
#pragma once

#include <string>

#include "partition/PartitionLayout.h"

namespace tarnvik::desktop {

struct DeviceDetailResult {
    bool ok = false;                    // the drive was opened and its table read
    std::string error;                  // why not, when ok is false; empty otherwise
    partition::PartitionLayout layout;  // default (scheme None, no partitions) when ok is false
};

}  // namespace tarnvik::desktop
