// Output files on Linux: O_NOFOLLOW and O_NONBLOCK on open (a final link or a FIFO without a
// reader fails at once), fstat on the handle before anything is truncated or written.
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/IOutputFile.h"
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
                failed_ = true;
                return false;
            }
            if (w == 0) {  // no progress: treat as full
                failed_ = true;
                return false;
            }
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
            if (w <= 0) {
                failed_ = true;
                return false;
            }
            bytes += w;
            n -= static_cast<std::size_t>(w);
            offset += static_cast<std::uint64_t>(w);
        }
        return true;
    }

    bool resize(std::uint64_t size) override {
        if (fd_ < 0 || failed_) return false;
        if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
        failed_ = true;
        return false;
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
            errno == EIO) {
            failed_ = true;
            return false;
        }
        ::posix_fadvise(fd_, off, len, POSIX_FADV_DONTNEED);  // clean now, so they can go
        return true;
    }

    bool set_times(const OutputTimes& times) override { return fd_ >= 0 && set_times_at(fd_, nullptr, times); }

    bool sync() override { return fd_ >= 0 && !failed_ && ::fsync(fd_) == 0; }

    bool close() override {
        if (fd_ < 0) return false;
        const int rc = ::close(fd_);
        fd_ = -1;
        // On Linux the descriptor is released even when close is interrupted.
        return !failed_ && (rc == 0 || errno == EINTR);
    }

private:
    int fd_;
    bool failed_ = false;
};

}  // namespace

OutputOpenResult open_output_file(const std::string& path, OutputMode mode) {
    OutputOpenResult result;
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (mode == OutputMode::CreateNew) flags |= O_EXCL;
    if (mode == OutputMode::OpenExisting) flags &= ~O_CREAT;
    const int fd = ::open(path.c_str(), flags, 0666);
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
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 ||
        (mode == OutputMode::CreateOrTruncate && ::ftruncate(fd, 0) != 0)) {
        result.os_error = static_cast<std::uint32_t>(errno);
        result.error = OutputOpenError::Other;
        ::close(fd);
        return result;
    }
    // Handing over is best effort: a file system without owners (FAT, exFAT) refuses it, and the
    // file is still the user's to read there.
    hand_descriptor_to_requesting_user(fd);
    result.file = std::make_unique<LinuxOutputFile>(fd);
    result.error = OutputOpenError::None;
    return result;
}

}  // namespace tarnvik::os
