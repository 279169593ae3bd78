// Parsing /proc/self/mountinfo and finding the block device behind a mount.
#include "os/linux/MountTable.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tarnvik::os::linux_os {
namespace {

// mountinfo escapes space, tab, newline and backslash as \ and three octal digits.
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three characters must remain after the backslash; a cut-off escape at the end is copied
        // as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool octal = true;
            int v = 0;
            for (std::size_t k = 1; k <= 3; ++k) {
                if (i + k >= field.size() || field[i + k] < '0' || field[i + k] > '7') {
                    octal = false;
                    break;
                }
                v = v * 8 + (field[i + k] - '0');
            }
            // Three octal digits reach 511, more than a byte holds, so larger values stay literal.
            // \040 gives 4 * 8 + 0 = 32, a space; i += 3 and the loop's own step then pass all
            // four characters.
            if (octal && v < 256) {
                out.push_back(static_cast<char>(v));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// The fields are views into line and last only as long as its text. Runs of spaces give no empty
// fields.
std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const auto fields = split_spaces(text.substr(pos, end - pos));
        // Moved on before the checks below, so that each continue goes to the next line.
        pos = end + 1;
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        if (fields.size() < 10) continue;
        // Any number of optional fields, also none, may start at index 6, so the separator has to
        // be searched for. With one of them it is at 7, the type at 8 and the source at 9.
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        if (dash + 2 >= fields.size()) continue;
        MountEntry m;
        const std::string devnum(fields[2]);
        char tail = 0;
        // The %c catches anything after the minor number: "8:1" converts two values and is taken,
        // "8:1x" converts three and is refused.
        if (std::sscanf(devnum.c_str(), "%u:%u%c", &m.major, &m.minor, &tail) != 2) continue;
        m.root = unescape(fields[3]);
        m.mount_point = unescape(fields[4]);
        m.fs_type = unescape(fields[dash + 1]);
        m.source = unescape(fields[dash + 2]);
        if (dash + 3 < fields.size()) m.super_options = unescape(fields[dash + 3]);
        mounts.push_back(std::move(m));
    }
    return mounts;
}

std::vector<MountEntry> read_mount_table() {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    // The temporary text lives until the parser returns, and the entries hold strings of their
    // own.
    return parse_mountinfo(text.str());
}

std::optional<dev_t> mount_block_device(const MountEntry& mount) {
    if (mount.major != 0) {
        struct stat st {};
        const std::string sys = "/sys/dev/block/" + std::to_string(mount.major) + ":" + std::to_string(mount.minor);
        // sysfs lists block devices only here, so an entry proves that the number is one.
        if (::stat(sys.c_str(), &st) == 0) return ::makedev(mount.major, mount.minor);
    }
    // Only a source that is an absolute path is looked up, not a bare word such as "tmpfs".
    // st_rdev is the device the node stands for; st_dev would be the file system holding the node.
    if (!mount.source.empty() && mount.source.front() == '/') {
        struct stat st {};
        if (::stat(mount.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return st.st_rdev;
    }
    return std::nullopt;
}

// The result points into mounts and is valid only while that vector is unchanged; null when no
// mount matches.
const MountEntry* find_mount_of_device(const std::vector<MountEntry>& mounts, dev_t devnum) {
    const MountEntry* found = nullptr;
    for (const auto& m : mounts)
        if (::makedev(m.major, m.minor) == devnum) found = &m;
    return found;
}

}  // namespace tarnvik::os::linux_os
