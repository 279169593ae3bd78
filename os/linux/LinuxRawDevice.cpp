#include "os/linux/LinuxRawDevice.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "os/DriveAccess.h"
#include "os/linux/LinuxBlockDeviceProbe.h"

namespace tarnvik::os::linux_os {
namespace {

std::string base_name(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads at least this large go unbuffered where they can.
constexpr std::uint64_t kDirectReadMinimum = 1024 * 1024;
constexpr std::uint64_t kDirectAlignment = 4096;  // of the memory; offsets and lengths are whole sectors

std::int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

LinuxRawDevice::LinuxRawDevice(const std::string& path) {
    info_.physical_path = path;
    // A drive this process was given a descriptor for (it runs as the user) is read through
    // that; any other is opened here. Read-only, always: nothing in the program writes
    // through a source.
    const bool granted = holds_drive_descriptor(path);
    int fd = granted ? duplicate_drive_descriptor(path) : -1;
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    if (S_ISREG(st.st_mode)) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        // A size that is not a whole number of sectors keeps its last partial sector readable:
        // a read of that sector comes back short.
        info_.geometry = dal::DeviceGeometry::make(size, 512, 512);
        info_.bus = dal::BusType::FileBackedVirtual;
        info_.model = base_name(path);
        fd_ = fd;
        return;
    }
    if (S_ISBLK(st.st_mode) && describe_block_device(fd, path, info_, sysfs_dir_)) {
        info_.physical_path = path;
        block_device_ = true;
        sweep_plan_ = choose_sweep_read_plan(drive_queue_of(fd, info_.incurs_seek_penalty));
        fd_ = fd;
        // Read-only as well. Without it (a driver that refuses unbuffered access, a descriptor
        // from udisks) every read stays buffered.
        direct_fd_ = granted ? duplicate_drive_descriptor(path, true) : -1;
        if (direct_fd_ < 0) direct_fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
        direct_usable_ = direct_fd_ >= 0;
        return;
    }
    ::close(fd);
    info_ = dal::DeviceInfo{};
    info_.physical_path = path;
}

LinuxRawDevice::~LinuxRawDevice() {
    if (direct_fd_ >= 0) ::close(direct_fd_);
    if (fd_ >= 0) ::close(fd_);
}

std::int64_t LinuxRawDevice::read_whole(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    std::uint64_t done = 0;
    // One request; the loop only continues a transfer the kernel split (a single pread moves
    // at most about 2 GiB, and a signal can interrupt it), never retries a failure.
    while (done < buffer.size()) {
        ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;  // end of the device
        done += static_cast<std::uint64_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

dal::ReadResult LinuxRawDevice::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    dal::ReadResult result;
    const std::uint64_t length = buffer.size();
    if (fd_ < 0) {
        result.error = dal::IoError{offset, length, EBADF};
        return result;
    }
    // The read contract is ours to enforce: the page cache would accept any request, a drive
    // opened unbuffered would not, and behaviour must not depend on which we are.
    const std::uint32_t sector = info_.geometry.logical_sector_size;
    if (sector == 0 || offset % sector != 0 || length % sector != 0 || length >= (1ULL << 32) ||
        offset > static_cast<std::uint64_t>(INT64_MAX)) {
        result.error = dal::IoError{offset, length, EINVAL};
        return result;
    }
    const std::int64_t start = now_us();
    std::int64_t got = -1;
    bool answered = false;
    if (length >= kDirectReadMinimum && reinterpret_cast<std::uintptr_t>(buffer.data()) % kDirectAlignment == 0 &&
        direct_usable_.load(std::memory_order_relaxed)) {
        got = read_whole(direct_fd_, offset, buffer);
        // EINVAL: the device refuses this alignment after all; it is read buffered from now on.
        if (got < 0 && errno == EINVAL) direct_usable_ = false;
        else answered = true;
    }
    if (!answered) got = read_whole(fd_, offset, buffer);
    result.elapsed_us = now_us() - start;
    if (got < 0) {
        result.error = dal::IoError{offset, length, static_cast<std::uint32_t>(errno)};
        result.bytes_read = 0;
        return result;
    }
    result.bytes_read = static_cast<std::uint64_t>(got);
    return result;
}

std::vector<dal::VolumeInfo> LinuxRawDevice::volumes() const {
    std::call_once(volumes_found_, [this] {
        // An image file's are read by the shared layer, with the program's own parsers.
        if (block_device_ && !sysfs_dir_.empty()) volumes_ = volumes_of(sysfs_dir_, info_.geometry.size_bytes, fd_);
    });
    return volumes_;
}

dal::DeviceHealth LinuxRawDevice::health() {
    if (fd_ < 0 || !block_device_) return {};
    return query_block_device_health(fd_, info_.physical_path, info_);
}

void LinuxRawDevice::hint_sequential_from(std::uint64_t offset) {
    if (fd_ < 0 || !block_device_ || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return;
    // Length 0: to the end of the device.
    ::posix_fadvise(fd_, static_cast<off_t>(offset), 0, POSIX_FADV_SEQUENTIAL);
}

void LinuxRawDevice::hint_done_with(std::uint64_t offset, std::uint64_t length) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (fd_ < 0 || !block_device_ || length == 0 || offset > kMax || length > kMax - offset) return;
    ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
}

}  // namespace tarnvik::os::linux_os
