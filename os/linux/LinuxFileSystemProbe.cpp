// Path questions on Linux, answered by stat(2) with links followed.
#include <sys/stat.h>

#include "os/FileSystemProbe.h"

namespace tarnvik::os {

// Each function asks the kernel afresh and returns false when stat fails, so false can also mean a
// missing or unreachable path.
bool path_names_device(const std::string& /*given_path*/, const std::string& resolved_path) {
    struct stat st {};
    if (::stat(resolved_path.c_str(), &st) != 0) return false;
    return S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode);
}

bool is_character_device(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Device and inode must both match, since inode numbers repeat between file systems; two hard
// links to one file compare equal.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace tarnvik::os
