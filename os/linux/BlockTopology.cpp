// Following a path or a device down to the block devices that hold its bytes.
#include "os/linux/BlockTopology.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "os/linux/SysfsBlock.h"

namespace tarnvik::os::linux_os {
namespace {

// Stacks deeper than this (overlay on loop on dm on md ...) are not followed further.
constexpr int kMaxDepth = 8;
// Bounds the walk in block_devices_underneath; on reaching it, the devices found so far are
// returned.
constexpr std::size_t kMaxDevices = 256;

std::vector<std::string> overlay_layers_written(const std::string& options) {
    // Writes to an overlay land in its upper layer (and its work folder beside it).
    std::vector<std::string> out;
    std::size_t pos = 0;
    // The final option has no comma after it, so end becomes the size and pos passes it, ending
    // the loop. From "lowerdir=/a,upperdir=/b,workdir=/c" the result is /b and /c.
    while (pos <= options.size()) {
        std::size_t end = options.find(',', pos);
        if (end == std::string::npos) end = options.size();
        std::string_view opt(options.data() + pos, end - pos);
        for (std::string_view key : {"upperdir=", "workdir="})
            if (opt.substr(0, key.size()) == key) out.emplace_back(opt.substr(key.size()));
        pos = end + 1;
    }
    return out;
}

// Adds to out and reports nothing: a path that cannot be examined or traced to a device simply
// contributes no entry. The depth limit also ends overlays that lead back to themselves.
void storage_of_path_into(const std::string& path, const std::vector<MountEntry>& mounts, int depth,
                          std::set<dev_t>& out) {
    struct stat st {};
    if (depth > kMaxDepth || ::stat(path.c_str(), &st) != 0) return;
    if (S_ISBLK(st.st_mode)) {
        out.insert(st.st_rdev);
        return;
    }
    // Some file systems, such as btrfs and overlay, report a device number with no block device
    // behind it. Those fail this test and are traced through their mount entry instead.
    if (!sysfs_dir_of(st.st_dev).empty()) {
        out.insert(st.st_dev);
        return;
    }
    const MountEntry* mount = find_mount_of_device(mounts, st.st_dev);
    if (!mount) return;
    if (auto dev = mount_block_device(*mount)) {
        out.insert(*dev);
        return;
    }
    if (mount->fs_type == "overlay")
        for (const auto& layer : overlay_layers_written(mount->super_options))
            storage_of_path_into(layer, mounts, depth + 1, out);
}

}  // namespace

std::vector<dev_t> storage_of_path(const std::string& path, const std::vector<MountEntry>& mounts) {
    std::set<dev_t> out;
    storage_of_path_into(path, mounts, 0, out);
    return {out.begin(), out.end()};
}

std::vector<dev_t> block_devices_underneath(const std::vector<dev_t>& start, const std::vector<MountEntry>& mounts,
                                            bool follow_backing_files) {
    std::set<dev_t> seen;
    std::vector<std::pair<dev_t, int>> work;
    for (dev_t d : start) work.emplace_back(d, 0);
    while (!work.empty() && seen.size() < kMaxDevices) {
        auto [dev, depth] = work.back();
        work.pop_back();
        // Inserting first records a device even at the depth limit, where it is kept but not
        // expanded. A device already seen is skipped, so shared members are expanded once and
        // loops end.
        if (!seen.insert(dev).second || depth >= kMaxDepth) continue;
        const std::string dir = sysfs_dir_of(dev);
        if (dir.empty()) continue;
        const std::string disk = sysfs_disk_dir(dir);
        // For a partition the disk is queued as a device of its own, and the members and backing
        // file below are looked up in the disk's directory.
        if (disk != dir)
            if (auto d = devnum_of_sysfs_dir(disk)) work.emplace_back(*d, depth + 1);
        for (const auto& member : sysfs_links(disk, "slaves"))
            if (auto d = devnum_of_sysfs_dir(member)) work.emplace_back(*d, depth + 1);
        const std::string backing = follow_backing_files ? read_sysfs_text(disk + "/loop/backing_file") : "";
        if (!backing.empty()) {
            std::set<dev_t> holders;
            // The backing file continues at the current depth, so loop devices stacked on files
            // count towards the same limit.
            storage_of_path_into(backing, mounts, depth + 1, holders);
            for (dev_t d : holders) work.emplace_back(d, depth + 1);
        }
    }
    return {seen.begin(), seen.end()};
}

}  // namespace tarnvik::os::linux_os
