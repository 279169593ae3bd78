// Durable replacement on Linux: rename(2), then fsync of the folder so the new name survives.
#include "os/DurableFile.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tarnvik::os {

bool replace_file_durably(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    const auto slash = to.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // best effort: some file systems refuse fsync on folders
        ::close(fd);
    }
    return true;
}

const char* text_line_ending() { return "\n"; }

}  // namespace tarnvik::os
