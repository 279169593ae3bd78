// Identity, geometry and volumes of a block device node on Linux, and its health.
#pragma once

#include <string>
#include <vector>

#include "dal/DeviceHealth.h"
#include "dal/DeviceInfo.h"

namespace tarnvik::os::linux_os {

// Fills info (everything but physical_path, which the caller sets) and volumes for the block
// device open on fd. False when the node cannot be described as a drive.
bool describe_block_device(int fd, const std::string& path, dal::DeviceInfo& info,
                           std::vector<dal::VolumeInfo>& volumes);

// ATA SMART or the NVMe health log, queried now; available false on any failure.
dal::DeviceHealth query_block_device_health(int fd, const std::string& path, const dal::DeviceInfo& info);

}  // namespace tarnvik::os::linux_os
