// Which block devices a path or a device finally stores its bytes on: through partitions,
// device-mapper and md members, loop devices' backing files, FUSE block mounts and overlay
// upper layers.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "os/linux/MountTable.h"

namespace tarnvik::os::linux_os {

// The block devices directly holding path: the device itself for a block device node, else
// the device of the file system holding it (its fuseblk or btrfs source, the upper layer of an
// overlay). Empty for tmpfs, network and plain FUSE file systems. path must exist.
std::vector<dev_t> storage_of_path(const std::string& path, const std::vector<MountEntry>& mounts);

// Every block device whose data lies on the devices given, and the devices they lie on, down
// to whole disks: partitions add their disk, device-mapper and md devices their members, loop
// devices (when follow_backing_files) the storage of their backing file. Bounded in depth and
// size; sorted, unique.
std::vector<dev_t> block_devices_underneath(const std::vector<dev_t>& start, const std::vector<MountEntry>& mounts,
                                            bool follow_backing_files = true);

}  // namespace tarnvik::os::linux_os
