// Times of created folders on Linux: utimensat without following a final link.
#include <fcntl.h>
#include <sys/stat.h>

#include "os/OutputTimes.h"
#include "os/linux/LinuxOutputTimes.h"

namespace tarnvik::os {

timespec timespec_for(FileTime t) {
    timespec ts{};
    if (!t.known()) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    ts.tv_sec = static_cast<time_t>(t.unix_seconds());
    ts.tv_nsec = static_cast<long>(t.unix_nanoseconds());
    return ts;
}

bool set_folder_times(const std::string& path, const OutputTimes& times) {
    if (!times.modified.known() && !times.accessed.known()) return true;
    const timespec both[2] = {timespec_for(times.accessed), timespec_for(times.modified)};
    return ::utimensat(AT_FDCWD, path.c_str(), both, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace tarnvik::os
