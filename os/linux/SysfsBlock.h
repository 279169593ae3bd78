// Reading the kernel's description of block devices under /sys: attributes, the disk a
// partition belongs to, the devices stacked on or under one (device-mapper, md), and the bus a
// drive hangs off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "records/DeviceInfo.h"

namespace tarnvik::os::linux_os {

// Removes trailing spaces, tabs, carriage returns and line feeds; leading ones stay.
std::string trim_trailing_blanks(std::string text);

// The file's text with trailing blanks removed; empty when it cannot be read. At most 64 KiB.
std::string read_sysfs_text(const std::string& path);
std::optional<std::uint64_t> read_sysfs_number(const std::string& path);

// The canonical sysfs folder of a block device number (/sys/devices/.../block/sda or
// .../sda/sda1); empty when the kernel knows no such block device.
std::string sysfs_dir_of(dev_t devnum);
// The block device number a sysfs folder stands for (from its "dev" attribute).
std::optional<dev_t> devnum_of_sysfs_dir(const std::string& dir);
bool sysfs_dir_is_partition(const std::string& dir);
// The disk's folder for a partition's folder; the folder itself otherwise.
std::string sysfs_disk_dir(const std::string& dir);
// Last component of a folder: the kernel name ("sda", "loop0p1", "dm-0").
std::string sysfs_kernel_name(const std::string& dir);
// The /dev node of a kernel name ("cciss!c0d0" -> "/dev/cciss/c0d0").
std::string dev_node_of_kernel_name(const std::string& name);

// Canonical folders listed under dir/sub ("holders" or "slaves"), sorted.
std::vector<std::string> sysfs_links(const std::string& dir, const char* sub);

// The bus from the canonical sysfs path of a disk. mmc_type is the card's "type" attribute
// ("SD", "MMC") for MMC devices; parallel_ata tells an ATA link without a SATA speed.
dal::BusType bus_from_sysfs_path(std::string_view sysfs_path, std::string_view mmc_type, bool parallel_ata);
// The same, reading the hints from sysfs.
dal::BusType bus_of_disk_dir(const std::string& disk_dir);

}  // namespace tarnvik::os::linux_os
