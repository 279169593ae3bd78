// One drive as passed between the layers: a snapshot, identified by info.physical_path.
#pragma once

#include <vector>

#include "records/DeviceHealth.h"
#include "records/DeviceInfo.h"

namespace tarnvik::dal {

// A drive that could not be opened carries only info.physical_path; everything else is default.
struct DeviceRecord {
    DeviceInfo info;
    std::vector<VolumeInfo> volumes;
    DeviceHealth health;
};

}  // namespace tarnvik::dal
