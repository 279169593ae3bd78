// One drive as passed between the layers: a snapshot, identified by info.physical_path.
#pragma once

#include <vector>

#include "records/DeviceHealth.h"
#include "records/DeviceInfo.h"

namespace tarnvik::dal {

// A drive that could not be opened is unreadable and carries in info only what the system
// tells of it without opening it (at least info.physical_path); volumes and health are default.
struct DeviceRecord {
    DeviceInfo info;
    std::vector<VolumeInfo> volumes;
    DeviceHealth health;
    bool unreadable = false;
    // Unreadable although this process may open it: the system refused (a device in use, a
    // container's device rules), so access asked for would not help.
    bool open_refused = false;
    // Readable, with no volume, and its first sector holds no partition table (no boot
    // signature, or an MBR whose four slots are empty): a wiped table, or a blank drive.
    bool no_partition_table = false;
};

}  // namespace tarnvik::dal
