// The mounted file systems of this process's mount namespace, from /proc/self/mountinfo.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tarnvik::os::linux_os {

struct MountEntry {
    unsigned major = 0;  // 0: an anonymous device (tmpfs, FUSE, btrfs subvolumes, ...)
    unsigned minor = 0;
    std::string root;  // the folder of the file system mounted here ("/" for all of it)
    std::string mount_point;
    std::string fs_type;  // "ext4", "fuseblk", "tmpfs", ...
    std::string source;   // "/dev/loop0p1", "tmpfs", ...
    std::string super_options;
};

// Parses mountinfo text; malformed lines are left out. Octal escapes (\040) are decoded.
std::vector<MountEntry> parse_mountinfo(std::string_view text);
// The current table; empty when it cannot be read.
std::vector<MountEntry> read_mount_table();

// The block device a mount reads from: its device number when that is a block device's, or
// the block device named as its source (fuseblk, btrfs). Empty for tmpfs, network and plain
// FUSE file systems.
std::optional<dev_t> mount_block_device(const MountEntry& mount);

// The mount whose device number is devnum; the last such (the one on top) when several are.
const MountEntry* find_mount_of_device(const std::vector<MountEntry>& mounts, dev_t devnum);

}  // namespace tarnvik::os::linux_os
