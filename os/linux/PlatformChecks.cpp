// The privilege checks (may this process read the drives, through their nodes or descriptors
// handed to it) and the same-drive check on Linux.
#include "os/PlatformChecks.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "os/DriveAccess.h"
#include "os/linux/BlockTopology.h"
#include "os/linux/LinuxDeviceWatcher.h"
#include "os/linux/MountTable.h"
#include "os/linux/SysfsBlock.h"

namespace tarnvik::os {
namespace {

namespace fs = std::filesystem;

// Whether target names the file at `file` (existing: the same inode; not yet: the same path).
bool is_same_file(const std::string& target, const std::string& file) {
    struct stat a {
    }, b{};
    if (::stat(target.c_str(), &a) == 0 && ::stat(file.c_str(), &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    std::error_code e1, e2;
    const auto t = fs::weakly_canonical(fs::absolute(target, e1), e1);
    const auto f = fs::weakly_canonical(fs::absolute(file, e2), e2);
    return !e1 && !e2 && t == f;
}

fs::path nearest_existing(const std::string& target) {
    std::error_code ec;
    fs::path p = fs::absolute(target, ec).lexically_normal();
    if (ec) return {};
    for (int guard = 0; guard < 4096; ++guard) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) return p;
        if (!p.has_parent_path() || p.parent_path() == p) return {};
        p = p.parent_path();
    }
    return {};
}

// Loop devices whose backing file is the image at path, with their partitions (sorted).
std::vector<dev_t> loop_devices_backed_by(const std::string& image) {
    struct stat want {};
    if (::stat(image.c_str(), &want) != 0) return {};
    std::vector<dev_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
        const std::string dir = entry.path().string();
        std::string backing = linux_os::read_sysfs_text(dir + "/loop/backing_file");
        if (backing.empty()) continue;
        struct stat st {};
        if (::stat(backing.c_str(), &st) != 0 || st.st_dev != want.st_dev || st.st_ino != want.st_ino) continue;
        if (auto dev = linux_os::devnum_of_sysfs_dir(dir)) found.push_back(*dev);
        for (const auto& part : fs::directory_iterator(dir, ec))
            if (linux_os::sysfs_dir_is_partition(part.path().string()))
                if (auto dev = linux_os::devnum_of_sysfs_dir(part.path().string())) found.push_back(*dev);
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

bool process_can_read_drive(const std::string& physical_path) {
    return ::geteuid() == 0 || ::faccessat(AT_FDCWD, physical_path.c_str(), R_OK, AT_EACCESS) == 0 ||
           holds_drive_descriptor(physical_path);
}

bool process_can_read_drives() {
    if (::geteuid() == 0) return true;
    const auto drives = linux_os::LinuxDeviceWatcher().enumerate();
    if (drives.empty()) return false;
    return std::all_of(drives.begin(), drives.end(), process_can_read_drive);
}

bool target_is_on_other_drive(const std::string& target_path, const std::string& physical_path) {
    if (physical_path.empty()) return true;
    struct stat source {};
    if (::stat(physical_path.c_str(), &source) != 0) return true;
    const auto mounts = linux_os::read_mount_table();
    std::vector<dev_t> source_devices;
    if (S_ISREG(source.st_mode)) {
        if (is_same_file(target_path, physical_path)) return false;
        // A loop device attached to the image is the image: a file system mounted from it
        // writes into the source.
        source_devices = loop_devices_backed_by(physical_path);
        if (source_devices.empty()) return true;
    } else if (S_ISBLK(source.st_mode)) {
        // The source drive, the disk of a partition and the members under a stacked device.
        // Writes elsewhere on the file system holding a loop device's image do not change the
        // image, so the image's storage is not part of the source; the image file itself is.
        source_devices = linux_os::block_devices_underneath({source.st_rdev}, mounts, false);
        for (dev_t d : source_devices) {
            const std::string dir = linux_os::sysfs_dir_of(d);
            if (dir.empty()) continue;
            const std::string backing = linux_os::read_sysfs_text(linux_os::sysfs_disk_dir(dir) + "/loop/backing_file");
            if (!backing.empty() && is_same_file(target_path, backing)) return false;
        }
    } else {
        return true;
    }

    const fs::path existing = nearest_existing(target_path);
    if (existing.empty()) return true;
    const auto storage = linux_os::storage_of_path(existing.string(), mounts);
    if (storage.empty()) return true;  // tmpfs, network, plain FUSE: not on any drive
    const auto target_devices = linux_os::block_devices_underneath(storage, mounts, true);
    for (dev_t d : target_devices)
        if (std::binary_search(source_devices.begin(), source_devices.end(), d)) return false;
    return true;
}

}  // namespace tarnvik::os
