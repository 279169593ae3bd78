#include "os/linux/LinuxRawDevice.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <vector>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "os/DriveAccess.h"
#include "os/linux/LinuxBlockDeviceProbe.h"

namespace tarnvik::os::linux_os {
namespace {

std::string base_name(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A buffered read of at least kSlowCheckMinimum bytes that comes slower than this marks the medium
// slow (a network export, a failing drive's retries): read-ahead only makes each read wait longer.
constexpr std::uint64_t kSlowCheckMinimum = 16 * 1024;
constexpr double kSlowBytesPerSecond = 4e6;

// Reads at least this large go unbuffered where they can: the pieces of a sweep and the reads
// of a copy, also the small ones a slow drive is read in at first (buffered, each would set off
// the device's read-ahead, which a slow one takes seconds to serve before the next read).
// Smaller reads (file-system metadata, read again and again) stay buffered.
constexpr std::uint64_t kDirectReadMinimum = 32 * 1024;
constexpr std::uint64_t kDirectAlignment = 4096;  // of the memory; offsets and lengths are whole sectors

extern "C" void tarnvik_read_interrupted(int) {}

// Installed once, the first time reads are interrupted: a handler that does nothing, without
// SA_RESTART, so the signal only ends the call it arrives in.
void install_interrupt_handler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = tarnvik_read_interrupted;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGURG, &action, nullptr);
    });
}

// Whether the file lies on a file system served by a program or over a network (FUSE, NFS,
// SMB, 9p): there, read-ahead asks the server for bytes beyond each read, and a read waits for
// them when the server is slow.
bool on_served_file_system(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x65735546UL:  // FUSE
    case 0x6969UL:      // NFS
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x01021997UL:  // 9p
        return true;
    default: return false;
    }
}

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
        info_.image_file = true;
        // Reads are sized to take a fraction of a second; read-ahead would make them wait longer.
        if (on_served_file_system(fd)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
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

std::int64_t LinuxRawDevice::read_whole(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer,
                                        std::uint64_t generation) {
    std::uint64_t done = 0;
    // One request; the loop only continues a transfer the kernel split (a single pread moves
    // at most about 2 GiB, and a signal can interrupt it), never retries a failure.
    while (done < buffer.size()) {
        if (interrupts_.load() != generation) {
            errno = EINTR;
            return -1;
        }
        ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR && interrupts_.load() == generation) continue;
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
    const pthread_t self = ::pthread_self();
    std::uint64_t generation;
    {
        std::lock_guard lock(readers_mutex_);
        readers_.push_back(self);
        generation = interrupts_.load();
    }
    const std::int64_t start = now_us();
    std::int64_t got = -1;
    bool answered = false;
    if (length >= kDirectReadMinimum && reinterpret_cast<std::uintptr_t>(buffer.data()) % kDirectAlignment == 0 &&
        direct_usable_.load(std::memory_order_relaxed)) {
        got = read_whole(direct_fd_, offset, buffer, generation);
        // EINVAL: the device refuses this alignment after all; it is read buffered from now on.
        if (got < 0 && errno == EINVAL) direct_usable_ = false;
        else answered = true;
    }
    if (!answered) got = read_whole(fd_, offset, buffer, generation);
    int error = got < 0 ? errno : 0;
    result.elapsed_us = now_us() - start;
    if (!answered && got >= static_cast<std::int64_t>(kSlowCheckMinimum) && !slow_.load(std::memory_order_relaxed) &&
        static_cast<double>(got) * 1e6 < kSlowBytesPerSecond * static_cast<double>(result.elapsed_us)) {
        slow_ = true;
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
    }
    {
        std::lock_guard lock(readers_mutex_);
        readers_.erase(std::find(readers_.begin(), readers_.end(), self));
    }
    if (got < 0) {
        if (error == EIO && !still_attached()) error = ENODEV;
        result.error = dal::IoError{offset, length, static_cast<std::uint32_t>(error)};
        result.bytes_read = 0;
        return result;
    }
    result.bytes_read = static_cast<std::uint64_t>(got);
    return result;
}

void LinuxRawDevice::interrupt_reads() {
    install_interrupt_handler();
    std::lock_guard lock(readers_mutex_);
    ++interrupts_;
    for (pthread_t t : readers_) ::pthread_kill(t, SIGURG);
}

bool LinuxRawDevice::still_attached() const {
    if (!block_device_ || sysfs_dir_.empty()) return true;
    struct stat st {};
    return ::stat(sysfs_dir_.c_str(), &st) == 0;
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
    if (fd_ < 0 || !block_device_ || slow_.load() || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return;
    // Length 0: to the end of the device.
    ::posix_fadvise(fd_, static_cast<off_t>(offset), 0, POSIX_FADV_SEQUENTIAL);
}

void LinuxRawDevice::drop_cached(std::uint64_t offset, std::uint64_t length) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (fd_ < 0 || length == 0 || offset > kMax || length > kMax - offset) return;
    ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
}

void LinuxRawDevice::hint_done_with(std::uint64_t offset, std::uint64_t length) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (fd_ < 0 || !block_device_ || length == 0 || offset > kMax || length > kMax - offset) return;
    ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
}

}  // namespace tarnvik::os::linux_os
