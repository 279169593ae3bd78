// Read-back on Linux: the file's clean pages are dropped (POSIX_FADV_DONTNEED) when it is
// opened, so pread fetches them from the device, and each range again behind the reader. Not
// before each read: that would drop what read-ahead has just fetched, and read it twice.
// Direct I/O would do the same but is refused by some file systems (tmpfs, some FUSE ones).
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "os/DiskReadBack.h"
#include "os/linux/LinuxOutputFile.h"

namespace tarnvik::os {
namespace {

class LinuxDiskReadBack final : public DiskReadBack {
public:
    explicit LinuxDiskReadBack(int fd) : fd_(fd) {
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    ~LinuxDiskReadBack() override { ::close(fd_); }

    std::int64_t read_at(std::uint64_t offset, std::uint8_t* bytes, std::size_t n) override {
        const std::int64_t done = linux_os::read_fully_at(fd_, offset, bytes, n);
        ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(n), POSIX_FADV_DONTNEED);
        return done;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<DiskReadBack> open_disk_read_back(const std::string& path) {
    return linux_os::open_disk_read_back_at(AT_FDCWD, path.c_str());
}

std::unique_ptr<DiskReadBack> linux_os::open_disk_read_back_at(int dir_fd, const char* name) {
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    return std::make_unique<LinuxDiskReadBack>(fd);
}

}  // namespace tarnvik::os
