// Who owns what this program creates. A program run with elevated rights on behalf of a user
// (pkexec sets PKEXEC_UID, sudo SUDO_UID and SUDO_GID) hands every file and folder it creates
// to that user and group, so that the user's own recovery does not come back as root's files;
// a program run as the user leaves them with the user. Implemented per platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnvik::os {

// The user and group that created files are handed to.
struct OwnerIds {
    std::uint32_t user = 0;
    std::optional<std::uint32_t> group;  // none: the group is left as it is made
};

// Who runs this: the process's effective user and the environment it was given.
struct RunningAs {
    bool administrator = false;  // root (effective user 0)
    const char* pkexec_uid = nullptr;
    const char* sudo_uid = nullptr;
    const char* sudo_gid = nullptr;
};

// The owner for what a process running as `who` creates, when it is not the process's own: a
// root process started by pkexec (PKEXEC_UID; the group is that user's primary group, looked
// up by lookup_group) or by sudo (SUDO_UID, with SUDO_GID). Ids must be decimal numbers; a
// value that is not one, or 0, is ignored. Nothing for a process that is not root.
std::optional<OwnerIds> owner_for(const RunningAs& who,
                                  std::optional<std::uint32_t> (*lookup_group)(std::uint32_t user) = nullptr);

// owner_for this process, decided on first use. Nothing on Windows, where a file belongs to
// whoever created it.
const std::optional<OwnerIds>& requesting_user();

// Gives the file or folder at path (UTF-8; a final link is changed itself, never followed) to
// requesting_user(). True when done or when there is nobody to give it to.
bool hand_to_requesting_user(const std::string& path);

}  // namespace tarnvik::os
