// Identity, geometry and volumes of a block device node on Linux, and its health; the volumes of
// a disk image.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "os/ChooseSweepReadPlan.h"
#include "records/DeviceHealth.h"
#include "records/DeviceInfo.h"

namespace tarnvik::os::linux_os {

// Fills info (everything but physical_path, which the caller sets) for the block device open on
// fd, and sysfs_dir with its sysfs folder ("" when there is none), which volumes_of takes.
// False when the node cannot be described as a drive.
bool describe_block_device(int fd, const std::string& path, dal::DeviceInfo& info, std::string& sysfs_dir);

// The same from sysfs alone, for a block device node this process cannot open: geometry from
// the kernel's size and block sizes, bus, identity and medium as far as sysfs and udev's data
// tell them. False when path is no block device sysfs knows.
bool describe_block_device_from_sysfs(const std::string& path, dal::DeviceInfo& info);

// Bus, identity (sysfs first, then the drive's own answers through fd where fd is not -1),
// seek penalty, TRIM and medium of the disk whose sysfs folder is disk.
void describe_from_sysfs(int fd, const std::string& disk, dal::DeviceInfo& info);

// The queue of the drive the block device open on fd lies on (a partition's is its disk's), from
// sysfs; seek_penalty as describe_block_device found it.
DriveQueue drive_queue_of(int fd, bool seek_penalty);

// ATA SMART or the NVMe health log, queried now; available false on any failure.
dal::DeviceHealth query_block_device_health(int fd, const std::string& path, const dal::DeviceInfo& info);

// The medium: Removable for removable media and SD, MMC and UFS cards; Nvme on the NVMe bus;
// otherwise Hdd or Ssd by rotation, Unknown when that is not known.
dal::MediaKind media_kind_from(dal::BusType bus, bool removable, std::optional<bool> rotational);

// The file systems on the block device whose sysfs folder is dir, each with the extent it
// occupies on the device: the mounted ones (on the device itself, on its partitions, and on
// device-mapper or md devices stacked on either) with their mount points, and the ones on a
// partition, or on a device without partitions, that are not mounted, without a path. fd, the
// device open for reading (-1: none), is what the device and its partitions are probed through;
// when the kernel lists no partitions and the device holds no file system, the table on it is
// read through fd as in an image.
std::vector<dal::VolumeInfo> volumes_of(const std::string& sysfs_dir, std::uint64_t size_bytes, int fd = -1);

// The file systems in a disk image open on fd, as a drive brought in for recovery shows them:
// one per partition of its table that holds one, or the image's own when it has no table; none
// has a path. Read through fd (which stays open) and never written.
std::vector<dal::VolumeInfo> volumes_of_image(int fd, std::uint64_t size_bytes);

}  // namespace tarnvik::os::linux_os
