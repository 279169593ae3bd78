// Times of created files and folders on Linux: utimensat, which leaves an absent time as it is.
#include <fcntl.h>
#include <sys/stat.h>

#include "os/OutputTimes.h"
#include "os/linux/LinuxOutputTimes.h"

namespace tarnvik::os {
namespace {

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

}  // namespace

bool set_times_at(int at, const char* path, const OutputTimes& times) {
    if (!times.modified.known() && !times.accessed.known()) return true;
    const timespec both[2] = {timespec_for(times.accessed), timespec_for(times.modified)};
    // glibc's utimensat refuses a null path, which the system call would take as futimens.
    return (path ? ::utimensat(at, path, both, AT_SYMLINK_NOFOLLOW) : ::futimens(at, both)) == 0;
}

bool set_folder_times(const std::string& path, const OutputTimes& times) {
    return set_times_at(AT_FDCWD, path.c_str(), times);
}

}  // namespace tarnvik::os
