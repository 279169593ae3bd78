// Output files on Linux: O_NOFOLLOW and O_NONBLOCK on open (a final link or a FIFO without a
// reader fails at once), fstat on the handle before anything is truncated or written.
#include "os/linux/LinuxOutputFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/linux/LinuxOutputTimes.h"
#include "os/linux/LinuxRequestingUser.h"

namespace tarnvik::os {
namespace {

class LinuxOutputFile final : public IOutputFile {
public:
    explicit LinuxOutputFile(int fd) : fd_(fd) {}
    ~LinuxOutputFile() override {
        if (fd_ >= 0) ::close(fd_);
    }

    bool write(const std::uint8_t* bytes, std::size_t n) override {
        if (fd_ < 0 || failed_) return false;
        while (n > 0) {
            const ssize_t w = ::write(fd_, bytes, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail(errno);
            }
            if (w == 0) return fail(ENOSPC);  // no progress: treat as full
            bytes += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    bool write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t n) override {
        if (fd_ < 0 || failed_) return false;
        while (n > 0) {
            const ssize_t w = ::pwrite(fd_, bytes, n, static_cast<off_t>(offset));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return fail(errno);
            if (w == 0) return fail(ENOSPC);
            bytes += w;
            n -= static_cast<std::size_t>(w);
            offset += static_cast<std::uint64_t>(w);
        }
        return true;
    }

    bool resize(std::uint64_t size) override {
        if (fd_ < 0 || failed_) return false;
        if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
        return fail(errno);
    }

    bool reserve(std::uint64_t offset, std::uint64_t length) override {
        if (fd_ < 0 || failed_) return false;
        if (length == 0) return true;
        // Not a failure of the file: the writes before it stand, and the caller may go on without.
        const int rc = ::posix_fallocate(fd_, static_cast<off_t>(offset), static_cast<off_t>(length));
        if (rc != 0 && error_ == 0) error_ = static_cast<std::uint32_t>(rc);
        return rc == 0;
    }

    std::int64_t read_at(std::uint64_t offset, std::uint8_t* bytes, std::size_t n) override {
        if (fd_ < 0) return -1;
        return linux_os::read_fully_at(fd_, offset, bytes, n);
    }

    void start_write_back(std::uint64_t offset, std::uint64_t length) override {
        if (fd_ >= 0 && !failed_)
            ::sync_file_range(fd_, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
    }

    bool write_back(std::uint64_t offset, std::uint64_t length) override {
        if (fd_ < 0 || failed_) return false;
        const auto off = static_cast<off64_t>(offset);
        const auto len = static_cast<off64_t>(length);
        if (::sync_file_range(fd_, off, len,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0 &&
            errno == EIO)
            return fail(EIO);
        ::posix_fadvise(fd_, off, len, POSIX_FADV_DONTNEED);  // clean now, so they can go
        return true;
    }

    bool set_times(const OutputTimes& times) override { return fd_ >= 0 && set_times_at(fd_, nullptr, times); }

    bool sync() override {
        if (fd_ < 0 || failed_) return false;
        return ::fsync(fd_) == 0 || fail(errno);
    }

    bool close() override {
        if (fd_ < 0) return false;
        const int rc = ::close(fd_);
        const int e = errno;
        fd_ = -1;
        // On Linux the descriptor is released even when close is interrupted.
        if (rc != 0 && e != EINTR) fail(e);
        return !failed_;
    }

    std::uint32_t last_error() const override { return error_; }

private:
    bool fail(int e) {
        failed_ = true;
        if (error_ == 0) error_ = static_cast<std::uint32_t>(e);
        return false;
    }

    int fd_;
    bool failed_ = false;
    std::uint32_t error_ = 0;
};

bool still_ours_once_locked(int dir_fd, const char* name, int fd, const struct stat& held) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
    struct stat now {}, named{};
    return ::fstat(fd, &now) == 0 && now.st_nlink > 0 && ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

}  // namespace

namespace linux_os {

std::int64_t read_fully_at(int fd, std::uint64_t offset, std::uint8_t* bytes, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(done);
}

OutputOpenResult open_output_file_at(int dir_fd, const char* name, OutputMode mode) {
    OutputOpenResult result;
    // O_NONBLOCK keeps the open of a FIFO without a reader from waiting; a file created new
    // (O_EXCL) is never one, and needs no switch back afterwards.
    const bool created_new = mode == OutputMode::CreateNew;
    int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (created_new ? O_EXCL : O_NONBLOCK);
    if (mode == OutputMode::OpenExisting) flags &= ~O_CREAT;
    const int fd = ::openat(dir_fd, name, flags, 0666);
    if (fd < 0) {
        result.os_error = static_cast<std::uint32_t>(errno);
        if (errno == EEXIST && mode == OutputMode::CreateNew) result.error = OutputOpenError::Exists;
        else if (errno == ENOENT && mode == OutputMode::OpenExisting) result.error = OutputOpenError::Missing;
        else if (errno == ELOOP || errno == EISDIR || errno == ENXIO) result.error = OutputOpenError::NotRegularFile;
        else result.error = OutputOpenError::Other;
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.os_error = static_cast<std::uint32_t>(errno);
        result.error = OutputOpenError::NotRegularFile;
        ::close(fd);
        return result;
    }
    const int fl = created_new ? 0 : ::fcntl(fd, F_GETFL);
    if (fl < 0 || (!created_new && ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) ||
        (mode == OutputMode::CreateOrTruncate && ::ftruncate(fd, 0) != 0)) {
        result.os_error = static_cast<std::uint32_t>(errno);
        result.error = OutputOpenError::Other;
        ::close(fd);
        return result;
    }
    // Advisory and best effort: a file system without locks only loses the cleanup's caution. A
    // cleanup may have taken the new file for a leftover before the lock was held, and removed
    // it (another writer may even have made the name anew): the name is then passed over. Once
    // the lock is held and the name is still this file, no cleanup removes it.
    if (created_new && !still_ours_once_locked(dir_fd, name, fd, st)) {
        ::close(fd);
        result.error = OutputOpenError::Exists;
        return result;
    }
    // Handing over is best effort: a file system without owners (FAT, exFAT) refuses it, and the
    // file is still the user's to read there.
    hand_descriptor_to_requesting_user(fd);
    result.file = std::make_unique<LinuxOutputFile>(fd);
    result.error = OutputOpenError::None;
    return result;
}

}  // namespace linux_os

OutputOpenResult open_output_file(const std::string& path, OutputMode mode) {
    return linux_os::open_output_file_at(AT_FDCWD, path.c_str(), mode);
}

std::string error_text(std::uint32_t os_error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in buffer.
    return ::strerror_r(static_cast<int>(os_error), buffer, sizeof buffer);
}

}  // namespace tarnvik::os
