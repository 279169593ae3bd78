// Durable renames on Linux: rename(2), or renameat2(2) with RENAME_NOREPLACE, then fsync of the
// folder so the new name survives.
#include "os/DurableFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tarnvik::os {
namespace {

void sync_folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // best effort: some file systems refuse fsync on folders
        ::close(fd);
    }
}

}  // namespace

bool replace_file_durably(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    sync_folder_of(to);
    return true;
}

RenameOutcome rename_file_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return RenameOutcome::Exists;
        // File systems without the flag (some network and FUSE ones): a hard link is made only
        // under a free name, and the old name then goes. Where neither works, nothing is renamed.
        if (errno != EINVAL && errno != ENOSYS) return RenameOutcome::Failed;
        if (::link(from.c_str(), to.c_str()) != 0)
            return errno == EEXIST ? RenameOutcome::Exists : RenameOutcome::Failed;
        ::unlink(from.c_str());
    }
    sync_folder_of(to);
    return RenameOutcome::Renamed;
}

const char* text_line_ending() { return "\n"; }

}  // namespace tarnvik::os
