// Linux raw device: a block device node or a regular file (a disk image), opened read-only.
#pragma once

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

#include "os/IRawDevice.h"

namespace tarnvik::os::linux_os {

class LinuxRawDevice final : public IRawDevice {
public:
    explicit LinuxRawDevice(const std::string& path);
    ~LinuxRawDevice() override;
    LinuxRawDevice(const LinuxRawDevice&) = delete;
    LinuxRawDevice& operator=(const LinuxRawDevice&) = delete;

    bool is_open() const override { return fd_ >= 0; }
    const dal::DeviceInfo& info() const override { return info_; }
    dal::DeviceGeometry geometry() const override { return info_.geometry; }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    dal::DeviceHealth health() override;
    // Found at the first call: probing every partition for a file system reads the drive, and
    // most users of an open device (a scan, a clone) never ask.
    std::vector<dal::VolumeInfo> volumes() const override;
    // posix_fadvise on block devices only: an image file's cache belongs to its file system.
    void hint_sequential_from(std::uint64_t offset) override;
    void hint_done_with(std::uint64_t offset, std::uint64_t length) override;
    dal::SweepReadPlan sweep_read_plan() const override { return sweep_plan_; }
    // Signals every thread inside read() now (SIGURG, whose handler does nothing and does not
    // restart the call): a read blocked where the kernel lets a signal through returns EINTR.
    void interrupt_reads() override;
    // Images and devices alike.
    void drop_cached(std::uint64_t offset, std::uint64_t length) override;

    bool is_block_device() const { return block_device_; }

private:
    // One pread of the whole request from fd, continued where the kernel split it. errno is
    // set when it returns a negative count; EINTR when interrupt_reads() came since generation.
    std::int64_t read_whole(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer, std::uint64_t generation);
    // After an EIO: whether the drive is still there (a drive unplugged fails its reads for a
    // while before it is gone).
    bool still_attached() const;

    int fd_ = -1;
    // Block devices: the same device opened for unbuffered reads, used for reads of 32 KiB and
    // more into page-aligned memory (the sweep's pieces, a clone's reads). These pass through the
    // page cache only to be dropped again behind the reader, managing those pages cost more than
    // the reading, and read-ahead would make a slow device's reads wait for bytes nobody asked
    // for. Small reads (file-system metadata, read again and again) stay buffered.
    int direct_fd_ = -1;
    std::atomic<bool> direct_usable_{false};
    bool block_device_ = false;
    dal::DeviceInfo info_;
    dal::SweepReadPlan sweep_plan_;  // block devices only, from their queue
    std::string sysfs_dir_;          // block devices: where volumes() looks
    mutable std::once_flag volumes_found_;
    mutable std::vector<dal::VolumeInfo> volumes_;
    // Set once a buffered read showed the medium to be slow: read-ahead is turned off then, and
    // the sweep's hint to read ahead ignored, so that a read waits only for what it asked for.
    std::atomic<bool> slow_{false};
    std::mutex readers_mutex_;
    std::vector<pthread_t> readers_;  // the threads inside read(), once each per read
    std::atomic<std::uint64_t> interrupts_{0};
};

}  // namespace tarnvik::os::linux_os
