// Block device attributes, relations and buses as sysfs shows them.
#include "os/linux/SysfsBlock.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tarnvik::os::linux_os {
namespace {

// Resolves all symbolic links; empty when the path does not exist or cannot be resolved.
std::string real_path(const std::string& path) {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return {};
    return buf;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// "/ata3/" in the path: the libata port number, for its link's attributes.
std::optional<unsigned> ata_port_number(std::string_view path) {
    // "/ata" can also begin another folder's name, such as "/ata_port", so the search goes on
    // until a match is followed by a whole number.
    for (std::size_t at = path.find("/ata"); at != std::string_view::npos; at = path.find("/ata", at + 1)) {
        std::size_t i = at + 4;
        unsigned n = 0;
        std::size_t digits = 0;
        // Six digits at most keep n below 1,000,000, so it cannot overflow; a seventh digit fails
        // the separator test below.
        while (i < path.size() && path[i] >= '0' && path[i] <= '9' && digits < 6) {
            n = n * 10 + static_cast<unsigned>(path[i] - '0');
            ++i;
            ++digits;
        }
        if (digits > 0 && (i == path.size() || path[i] == '/')) return n;
    }
    return std::nullopt;
}

}  // namespace

std::string trim_trailing_blanks(std::string text) {
    while (!text.empty()) {
        char c = text.back();
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
        text.pop_back();
    }
    return text;
}

std::string read_sysfs_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text(65536, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Attributes are normally far shorter than the buffer, so the read stops at end of file and
    // gcount tells how much is real.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return trim_trailing_blanks(std::move(text));
}

std::optional<std::uint64_t> read_sysfs_number(const std::string& path) {
    const std::string text = read_sysfs_text(path);
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtoull reports overflow only through errno and does not clear it on success, so an old
    // value would look like a failure.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // The whole text must be a decimal number: "512" is accepted, while "512 kB" and "0x10" are
    // refused.
    if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

std::string sysfs_dir_of(dev_t devnum) {
    // Entries here are links named by number, such as "8:1", which resolve to the device's real
    // folder.
    return real_path("/sys/dev/block/" + std::to_string(::major(devnum)) + ":" + std::to_string(::minor(devnum)));
}

std::optional<dev_t> devnum_of_sysfs_dir(const std::string& dir) {
    const std::string text = read_sysfs_text(dir + "/dev");
    unsigned maj = 0, min = 0;
    char tail = 0;
    // The extra %c catches trailing text: "8:1" converts two items and is accepted, "8:1x"
    // converts three and is refused.
    if (std::sscanf(text.c_str(), "%u:%u%c", &maj, &min, &tail) != 2) return std::nullopt;
    return ::makedev(maj, min);
}

bool sysfs_dir_is_partition(const std::string& dir) { return exists(dir + "/partition"); }

// Only cuts the text of the path, so dir must be the canonical folder, where a partition sits
// inside its disk: ".../sda/sda1" gives ".../sda".
std::string sysfs_disk_dir(const std::string& dir) {
    if (!sysfs_dir_is_partition(dir)) return dir;
    auto slash = dir.find_last_of('/');
    return slash == std::string::npos ? dir : dir.substr(0, slash);
}

std::string sysfs_kernel_name(const std::string& dir) {
    auto slash = dir.find_last_of('/');
    return slash == std::string::npos ? dir : dir.substr(slash + 1);
}

std::string dev_node_of_kernel_name(const std::string& name) {
    std::string node = "/dev/" + name;
    // Starts after the five characters of "/dev/". Kernel names use '!' where the node's path has
    // a slash.
    std::replace(node.begin() + 5, node.end(), '!', '/');
    return node;
}

std::vector<std::string> sysfs_links(const std::string& dir, const char* sub) {
    std::vector<std::string> out;
    const std::string folder = dir + "/" + sub;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Resolving each entry gives the same form as sysfs_dir_of, so the results can be compared
        // as strings. Links that no longer resolve are left out.
        std::string target = real_path(folder + "/" + name);
        if (!target.empty()) out.push_back(target);
        if (out.size() >= 256) break;  // far beyond any real stack
    }
    ::closedir(d);
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// The order of the tests matters because one path can match several. USB, libata and SAS disks
// also sit below "/host" and "/target" folders, so the plain SCSI test comes last; moved up, it
// would claim them.
dal::BusType bus_from_sysfs_path(std::string_view path, std::string_view mmc_type, bool parallel_ata) {
    using dal::BusType;
    if (contains(path, "/devices/virtual/block/")) {
        if (contains(path, "/block/loop")) return BusType::FileBackedVirtual;
        if (contains(path, "/block/md")) return BusType::Raid;
        return BusType::Virtual;  // device-mapper, zram and the like
    }
    if (contains(path, "/usb")) return BusType::Usb;  // USB readers of SD cards included
    if (contains(path, "/nvme")) return BusType::Nvme;
    if (contains(path, "/virtio")) return BusType::Virtual;
    // Any type other than "SD", including an empty one, counts as Mmc.
    if (contains(path, "/mmc")) return mmc_type == "SD" ? BusType::Sd : BusType::Mmc;
    if (contains(path, "ufshc")) return BusType::Ufs;
    if (ata_port_number(path)) return parallel_ata ? BusType::Ata : BusType::Sata;
    if (contains(path, "/end_device-")) return BusType::Sas;
    if (contains(path, "/session")) return BusType::IScsi;
    if (contains(path, "/fw") && contains(path, "/host")) return BusType::FireWire;
    if (contains(path, "/host") && contains(path, "/target")) return BusType::Scsi;
    return BusType::Unknown;
}

dal::BusType bus_of_disk_dir(const std::string& disk_dir) {
    const std::string mmc_type = read_sysfs_text(disk_dir + "/device/type");
    bool parallel = false;
    // Only a path with an ATA port has a link to look up: "/ata3/" leads to link3. If its speed
    // cannot be read, the text is empty, parallel stays false and the disk is reported as Sata.
    if (auto port = ata_port_number(disk_dir)) {
        // A parallel ATA link reports no SATA speed.
        const std::string speed = read_sysfs_text("/sys/class/ata_link/link" + std::to_string(*port) + "/sata_spd");
        parallel = speed == "<unknown>";
    }
    return bus_from_sysfs_path(disk_dir, mmc_type, parallel);
}

}  // namespace tarnvik::os::linux_os
