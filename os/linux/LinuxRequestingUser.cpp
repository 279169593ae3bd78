// Owners of created files on Linux: fchown and fchownat without following a final link, the
// pkexec user's group from the password database.
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "os/RequestingUser.h"
#include "os/linux/LinuxRequestingUser.h"

namespace tarnvik::os {
namespace {

// The group user has in the password database, or nothing when it cannot be told. getpwuid_r
// returns 0 for a user it does not find and leaves found null, so both are checked.
std::optional<std::uint32_t> primary_group(std::uint32_t user) {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it names no size; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return static_cast<std::uint32_t>(found->pw_gid);
}

gid_t group_of(const OwnerIds& owner) {
    return owner.group ? static_cast<gid_t>(*owner.group) : static_cast<gid_t>(-1);  // -1: unchanged
}

}  // namespace

// Worked out at the first call and kept until the process ends: a later change of the effective
// user or of these variables is not seen.
const std::optional<OwnerIds>& requesting_user() {
    static const std::optional<OwnerIds> owner = owner_for(
        RunningAs{::geteuid() == 0, std::getenv("PKEXEC_UID"), std::getenv("SUDO_UID"), std::getenv("SUDO_GID")},
        primary_group);
    return owner;
}

bool hand_to_requesting_user(const std::string& path) { return hand_entry_to_requesting_user(AT_FDCWD, path.c_str()); }

// With an absolute name the folder at is ignored; with AT_FDCWD a relative one starts at the
// working directory, which hand_to_requesting_user relies on.
bool hand_entry_to_requesting_user(int at, const char* name) {
    const auto& owner = requesting_user();
    return !owner || ::fchownat(at, name, static_cast<uid_t>(owner->user), group_of(*owner), AT_SYMLINK_NOFOLLOW) == 0;
}

bool hand_descriptor_to_requesting_user(int fd) {
    const auto& owner = requesting_user();
    return !owner || ::fchown(fd, static_cast<uid_t>(owner->user), group_of(*owner)) == 0;
}

}  // namespace tarnvik::os
