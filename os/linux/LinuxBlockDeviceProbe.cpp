// Describing a Linux block device: identity, bus, medium, geometry, volumes and health.
#include "os/linux/LinuxBlockDeviceProbe.h"

#include <algorithm>
#include <blkid/blkid.h>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <libudev.h>
#include <linux/fs.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <utility>

#include "os/AtaSmartDecoder.h"
#include "os/NvmeHealthDecoder.h"
#include "os/linux/MountTable.h"
#include "os/linux/NvmeAdmin.h"
#include "os/linux/ScsiPassThrough.h"
#include "os/linux/SysfsBlock.h"

namespace tarnvik::os::linux_os {
namespace {

constexpr std::size_t kMaxStackedDevices = 256;

std::string parent_dir(const std::string& dir) {
    auto slash = dir.find_last_of('/');
    return slash == std::string::npos ? std::string() : dir.substr(0, slash);
}

std::string base_name(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// udev's \xNN escapes (ID_MODEL_ENC) decoded.
std::string udev_unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Fills what is still empty from udev's properties. Without a udev daemon these are only the
// kernel's own and add nothing; with one they carry what its rules learnt.
void supplement_from_udev(const std::string& disk_dir, dal::DeviceInfo& info) {
    if (!info.model.empty() && !info.serial.empty() && !info.firmware_revision.empty()) return;
    udev* u = udev_new();
    if (!u) return;
    if (udev_device* d = udev_device_new_from_syspath(u, disk_dir.c_str())) {
        auto prop = [d](const char* key) {
            const char* v = udev_device_get_property_value(d, key);
            return v ? std::string(v) : std::string();
        };
        if (info.model.empty()) {
            std::string enc = prop("ID_MODEL_ENC");
            info.model = trim_trailing_blanks(enc.empty() ? prop("ID_MODEL") : udev_unescape(enc));
        }
        if (info.serial.empty()) info.serial = trim_trailing_blanks(prop("ID_SERIAL_SHORT"));
        if (info.firmware_revision.empty()) info.firmware_revision = trim_trailing_blanks(prop("ID_REVISION"));
        udev_device_unref(d);
    }
    udev_unref(u);
}

void identify_scsi(int fd, const std::string& disk_dir, dal::DeviceInfo& info) {
    const std::string dev = disk_dir + "/device";
    std::string vendor = read_sysfs_text(dev + "/vendor");
    info.model = read_sysfs_text(dev + "/model");
    info.firmware_revision = read_sysfs_text(dev + "/rev");
    if (info.model.empty()) {
        if (auto reply = scsi_inquiry(fd, std::nullopt))
            if (auto id = parse_standard_inquiry(*reply)) {
                vendor = id->vendor;
                info.model = id->product;
                info.firmware_revision = id->revision;
            }
    }
    auto page = [&](std::uint8_t number) -> std::vector<std::uint8_t> {
        char name[32];
        std::snprintf(name, sizeof name, "/vpd_pg%02x", number);
        std::ifstream in(dev + name, std::ios::binary);
        std::vector<std::uint8_t> bytes;
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes.empty())
            if (auto reply = scsi_inquiry(fd, number)) bytes = std::move(*reply);
        return bytes;
    };
    info.serial = parse_unit_serial_page(page(0x80));
    // Through libata the SCSI model is cut to 16 characters and the revision to 4; the ATA
    // information page holds the drive's own IDENTIFY texts.
    if (vendor == "ATA")
        if (auto ata = parse_ata_information_page(page(0x89))) {
            if (!ata->model.empty()) info.model = ata->model;
            if (!ata->serial.empty()) info.serial = ata->serial;
            if (!ata->firmware.empty()) info.firmware_revision = ata->firmware;
        }
}

void identify_nvme(int fd, const std::string& disk_dir, dal::DeviceInfo& info) {
    // A namespace's controller is its "device"; a multipath namespace sits in its subsystem.
    for (const std::string& ctrl : {disk_dir + "/device", parent_dir(disk_dir)}) {
        if (info.model.empty()) info.model = read_sysfs_text(ctrl + "/model");
        if (info.serial.empty()) info.serial = read_sysfs_text(ctrl + "/serial");
        if (info.firmware_revision.empty()) info.firmware_revision = read_sysfs_text(ctrl + "/firmware_rev");
    }
    if (info.model.empty() || info.serial.empty())
        if (auto reply = nvme_identify_controller(fd))
            if (auto id = parse_nvme_identify_controller(*reply)) {
                if (info.model.empty()) info.model = id->model;
                if (info.serial.empty()) info.serial = id->serial;
                if (info.firmware_revision.empty()) info.firmware_revision = id->firmware;
            }
}

void identify(int fd, const std::string& disk_dir, dal::DeviceInfo& info) {
    const std::string name = sysfs_kernel_name(disk_dir);
    switch (info.bus) {
    case dal::BusType::Nvme: identify_nvme(fd, disk_dir, info); break;
    case dal::BusType::Mmc:
    case dal::BusType::Sd:
        info.model = read_sysfs_text(disk_dir + "/device/name");
        info.serial = read_sysfs_text(disk_dir + "/device/serial");
        info.firmware_revision = read_sysfs_text(disk_dir + "/device/fwrev");
        break;
    case dal::BusType::FileBackedVirtual:
        // The image behind the loop device names it best.
        info.model = base_name(read_sysfs_text(disk_dir + "/loop/backing_file"));
        break;
    default:
        // SCSI disks (sd, sr, and ATA, USB and SAS drives behind them) have a SCSI level.
        if (!read_sysfs_text(disk_dir + "/device/scsi_level").empty() || name.rfind("sd", 0) == 0 ||
            name.rfind("sr", 0) == 0) {
            identify_scsi(fd, disk_dir, info);
        } else {
            info.model = read_sysfs_text(disk_dir + "/device/model");
            if (info.model.empty()) info.model = read_sysfs_text(disk_dir + "/dm/name");
        }
        if (info.serial.empty()) info.serial = read_sysfs_text(disk_dir + "/serial");  // virtio
        if (info.serial.empty()) info.serial = read_sysfs_text(disk_dir + "/device/serial");
        break;
    }
    if (info.serial.empty()) info.serial = read_sysfs_text(disk_dir + "/wwid");
    supplement_from_udev(disk_dir, info);
}

// What blkid finds on a block device node: whether it holds a file system, its name and label.
struct FileSystemProbe {
    bool file_system = false;
    std::string type;  // as people name it: "FAT32" (blkid's vfat with its version), "NTFS", "exFAT", "ext4"
    std::string label;
};

// blkid's TYPE ("vfat", "ntfs", "exfat", "ext4") as people name the file system; VERSION tells
// FAT12, FAT16 and FAT32 apart.
std::string file_system_name(const std::string& type, const std::string& version) {
    if (type == "vfat") return version.rfind("FAT", 0) == 0 ? version : "FAT";
    if (type == "ntfs") return "NTFS";
    if (type == "exfat") return "exFAT";
    return type;
}

// Reads the file system probe's answer and frees it.
FileSystemProbe finish_file_system_probe(blkid_probe probe) {
    FileSystemProbe found;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_USAGE | BLKID_SUBLKS_TYPE |
                                                 BLKID_SUBLKS_VERSION);
    blkid_probe_enable_partitions(probe, 0);
    if (blkid_do_safeprobe(probe) == 0) {
        const auto lookup = [probe](const char* name) {
            const char* value = nullptr;
            std::size_t length = 0;
            if (blkid_probe_lookup_value(probe, name, &value, &length) != 0 || !value) return std::string();
            return std::string(value, ::strnlen(value, length));
        };
        found.label = lookup("LABEL");
        found.file_system = lookup("USAGE") == "filesystem";
        if (found.file_system) found.type = file_system_name(lookup("TYPE"), lookup("VERSION"));
    }
    blkid_free_probe(probe);
    return found;
}

FileSystemProbe probe_file_system(const std::string& node) {
    blkid_probe probe = blkid_new_probe_from_filename(node.c_str());
    if (!probe) return {};
    return finish_file_system_probe(probe);
}

// The file system in [offset, offset + length) of the file open on fd.
FileSystemProbe probe_file_system_at(int fd, std::uint64_t offset, std::uint64_t length) {
    blkid_probe probe = blkid_new_probe();
    if (!probe) return {};
    if (blkid_probe_set_device(probe, fd, static_cast<blkid_loff_t>(offset), static_cast<blkid_loff_t>(length)) != 0) {
        blkid_free_probe(probe);
        return {};
    }
    return finish_file_system_probe(probe);
}

struct StackedDevice {
    dev_t devnum;
    std::string dir;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

}  // namespace

dal::MediaKind media_kind_from(dal::BusType bus, bool removable, std::optional<bool> rotational) {
    if (removable || bus == dal::BusType::Sd || bus == dal::BusType::Mmc || bus == dal::BusType::Ufs)
        return dal::MediaKind::Removable;
    if (bus == dal::BusType::Nvme) return dal::MediaKind::Nvme;
    if (!rotational) return dal::MediaKind::Unknown;
    return *rotational ? dal::MediaKind::Hdd : dal::MediaKind::Ssd;
}

std::vector<dal::VolumeInfo> volumes_of(const std::string& dir, std::uint64_t size_bytes, int fd) {
    std::vector<StackedDevice> devices;
    const auto root = devnum_of_sysfs_dir(dir);
    if (!root) return {};
    devices.push_back({*root, dir, 0, size_bytes});
    // Partitions: sysfs gives start and size in 512-byte units whatever the sector size.
    if (DIR* d = ::opendir(dir.c_str())) {
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
        ::closedir(d);
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            if (name == "." || name == "..") continue;
            const std::string part = dir + "/" + name;
            if (!sysfs_dir_is_partition(part)) continue;
            auto devnum = devnum_of_sysfs_dir(part);
            auto start = read_sysfs_number(part + "/start");
            auto sectors = read_sysfs_number(part + "/size");
            if (!devnum || !start || !sectors || *start > UINT64_MAX / 512 || *sectors > UINT64_MAX / 512) continue;
            devices.push_back({*devnum, part, *start * 512, *sectors * 512});
        }
        // In the order they lie on the device (names sort sda10 before sda2).
        std::stable_sort(devices.begin() + 1, devices.end(),
                         [](const StackedDevice& a, const StackedDevice& b) { return a.start < b.start; });
    }
    const std::size_t partitions = devices.size() - 1;
    // Device-mapper and md devices on the device or a partition occupy that extent of it.
    std::set<dev_t> seen;
    for (const auto& d : devices) seen.insert(d.devnum);
    for (std::size_t i = 0; i < devices.size() && devices.size() < kMaxStackedDevices; ++i) {
        const StackedDevice base = devices[i];
        for (const auto& holder : sysfs_links(base.dir, "holders")) {
            auto devnum = devnum_of_sysfs_dir(holder);
            if (!devnum || !seen.insert(*devnum).second) continue;
            devices.push_back({*devnum, holder, base.start, base.length});
        }
    }

    std::vector<dal::VolumeInfo> volumes;
    const auto mounts = read_mount_table();
    std::vector<std::optional<dev_t>> mount_devices;
    mount_devices.reserve(mounts.size());
    for (const auto& m : mounts) mount_devices.push_back(mount_block_device(m));
    for (std::size_t d = 0; d < devices.size(); ++d) {
        const StackedDevice& device = devices[d];
        // One volume per file system: its first mount of the whole file system, else the first
        // mount of a part of it.
        const MountEntry* chosen = nullptr;
        for (std::size_t i = 0; i < mounts.size(); ++i) {
            const auto& m = mounts[i];
            if (!mount_devices[i] || *mount_devices[i] != device.devnum) continue;
            if (!chosen || (chosen->root != "/" && m.root == "/")) chosen = &m;
        }
        // The device and its partitions are probed through the device's own descriptor: a
        // program given only that (it runs as the user) cannot open their nodes.
        const auto probe = [&] {
            if (fd >= 0 && d <= partitions) return probe_file_system_at(fd, device.start, device.length);
            return probe_file_system(dev_node_of_kernel_name(sysfs_kernel_name(device.dir)));
        };
        dal::VolumeInfo v;
        if (chosen) {
            v.volume_path = chosen->mount_point;
            const FileSystemProbe found = probe();
            v.label = found.label;
            v.file_system = found.type;
        } else {
            // Not mounted, as a drive brought in for recovery mostly is: a partition (or a
            // device without partitions) that holds a file system is still one of its volumes,
            // as Windows gives one to every file system it recognises, letter or none; it has no
            // path. One that a device-mapper or md device is stacked on is that device's.
            // The device and its partitions come first, the stacked devices after them.
            if (d > partitions || (d == 0 && partitions > 0) || !sysfs_links(device.dir, "holders").empty()) continue;
            const FileSystemProbe found = probe();
            if (!found.file_system) continue;
            v.label = found.label;
            v.file_system = found.type;
        }
        v.start_offset = device.start;
        v.length = device.length;
        volumes.push_back(std::move(v));
    }
    // A table the kernel did not read (an nbd device without partition support, a loop device
    // attached without partition scanning) is read here, as in an image.
    if (partitions == 0 && volumes.empty() && fd >= 0) return volumes_of_image(fd, size_bytes);
    return volumes;
}

std::vector<dal::VolumeInfo> volumes_of_image(int fd, std::uint64_t size_bytes) {
    std::vector<dal::VolumeInfo> volumes;
    if (size_bytes == 0 || size_bytes > static_cast<std::uint64_t>(INT64_MAX)) return volumes;
    blkid_probe probe = blkid_new_probe();
    if (!probe) return volumes;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
    bool table = false;
    if (blkid_probe_set_device(probe, fd, 0, static_cast<blkid_loff_t>(size_bytes)) == 0) {
        blkid_probe_enable_superblocks(probe, 0);
        blkid_probe_enable_partitions(probe, 1);
        if (blkid_partlist list = blkid_probe_get_partitions(probe)) {
            const int n = blkid_partlist_numof_partitions(list);
            table = n > 0;
            for (int i = 0; i < n; ++i) {
                blkid_partition part = blkid_partlist_get_partition(list, i);
                // An extended partition holds the logical ones, which the list gives too.
                if (!part || blkid_partition_is_extended(part)) continue;
                // blkid counts in 512-byte units whatever the sector size.
                const blkid_loff_t start = blkid_partition_get_start(part);
                const blkid_loff_t sectors = blkid_partition_get_size(part);
                if (start < 0 || sectors <= 0) continue;
                const auto first = static_cast<std::uint64_t>(start), count = static_cast<std::uint64_t>(sectors);
                if (first >= size_bytes / 512) continue;
                const std::uint64_t offset = first * 512, left = size_bytes - offset;
                // A partition that runs past the end of the image is probed as far as it holds.
                extents.emplace_back(offset, count > left / 512 ? left : count * 512);
            }
        }
    }
    blkid_free_probe(probe);
    if (!table) extents.emplace_back(0, size_bytes);
    // Every extent is at least one sector; in the order they lie in the image.
    std::sort(extents.begin(), extents.end());
    for (const auto& [start, length] : extents) {
        const FileSystemProbe found = probe_file_system_at(fd, start, length);
        if (!found.file_system) continue;
        dal::VolumeInfo v;
        v.label = found.label;
        v.file_system = found.type;
        v.start_offset = start;
        v.length = length;
        volumes.push_back(std::move(v));
    }
    return volumes;
}

bool describe_block_device(int fd, const std::string&, dal::DeviceInfo& info, std::string& sysfs_dir) {
    std::uint64_t size = 0;
    if (::ioctl(fd, BLKGETSIZE64, &size) != 0) return false;
    int logical = 0;
    unsigned int physical = 0;
    if (::ioctl(fd, BLKSSZGET, &logical) != 0 || logical <= 0) logical = 512;
    if (::ioctl(fd, BLKPBSZGET, &physical) != 0 || physical == 0) physical = static_cast<unsigned>(logical);
    info.geometry = dal::DeviceGeometry::make(size, static_cast<std::uint32_t>(logical), physical);

    struct stat st {};
    if (::fstat(fd, &st) != 0) return true;
    const std::string dir = sysfs_dir_of(st.st_rdev);
    if (dir.empty()) return true;  // no sysfs: geometry is all there is to say
    sysfs_dir = dir;
    describe_from_sysfs(fd, sysfs_disk_dir(dir), info);
    return true;
}

bool describe_block_device_from_sysfs(const std::string& path, dal::DeviceInfo& info) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
    const std::string dir = sysfs_dir_of(st.st_rdev);
    if (dir.empty()) return false;
    // sysfs counts the size in 512-byte units whatever the sector size.
    const auto sectors = read_sysfs_number(dir + "/size");
    if (!sectors || *sectors > UINT64_MAX / 512) return false;
    const std::string disk = sysfs_disk_dir(dir);
    auto logical = read_sysfs_number(disk + "/queue/logical_block_size").value_or(512);
    if (logical == 0 || logical > 65536) logical = 512;
    auto physical = read_sysfs_number(disk + "/queue/physical_block_size").value_or(logical);
    if (physical < logical || physical > 65536) physical = logical;
    info.geometry = dal::DeviceGeometry::make(*sectors * 512, static_cast<std::uint32_t>(logical),
                                              static_cast<std::uint32_t>(physical));
    describe_from_sysfs(-1, disk, info);
    return true;
}

void describe_from_sysfs(int fd, const std::string& disk, dal::DeviceInfo& info) {
    info.bus = bus_of_disk_dir(disk);
    identify(fd, disk, info);

    const auto removable = read_sysfs_number(disk + "/removable");
    const auto rotational = read_sysfs_number(disk + "/queue/rotational");
    const auto discard = read_sysfs_number(disk + "/queue/discard_max_bytes");
    info.incurs_seek_penalty = rotational && *rotational != 0;
    info.trim_enabled = discard && *discard != 0;
    info.media_kind = media_kind_from(info.bus, removable && *removable != 0,
                                      rotational ? std::optional<bool>(*rotational != 0) : std::nullopt);
}

DriveQueue drive_queue_of(int fd, bool seek_penalty) {
    DriveQueue queue;
    queue.seek_penalty = seek_penalty;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return queue;
    const std::string dir = sysfs_dir_of(st.st_rdev);
    if (dir.empty()) return queue;
    const std::string disk = sysfs_disk_dir(dir);
    if (const auto kb = read_sysfs_number(disk + "/queue/max_sectors_kb")) queue.max_transfer_bytes = *kb * 1024;
    // blk-mq lists one folder per hardware queue.
    if (DIR* mq = ::opendir((disk + "/mq").c_str())) {
        while (const dirent* e = ::readdir(mq))
            if (e->d_name[0] != '.') ++queue.hardware_queues;
        ::closedir(mq);
    }
    return queue;
}

dal::DeviceHealth query_block_device_health(int fd, const std::string&, const dal::DeviceInfo& info) {
    using dal::BusType;
    switch (info.bus) {
    case BusType::Nvme:
        if (auto log = nvme_smart_health_log(fd)) return decode_nvme_health_log(*log);
        return {};
    case BusType::Virtual:
    case BusType::FileBackedVirtual:
    case BusType::Mmc:
    case BusType::Sd:
    case BusType::Ufs:
    case BusType::Raid:
    case BusType::StorageSpaces: return {};  // nothing there speaks ATA
    default:
        if (auto page = ata_smart_read_data(fd)) return decode_ata_smart_data(*page);
        return {};
    }
}

}  // namespace tarnvik::os::linux_os
