// The drives of a Linux machine: disks under /sys/block, followed through the kernel's own
// block-device uevents (which arrive with or without a udev daemon).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/IDeviceWatcher.h"

struct udev;
struct udev_monitor;

namespace tarnvik::os::linux_os {

class LinuxDeviceWatcher final : public IDeviceWatcher {
public:
    LinuxDeviceWatcher() = default;
    ~LinuxDeviceWatcher() override;
    LinuxDeviceWatcher(const LinuxDeviceWatcher&) = delete;
    LinuxDeviceWatcher& operator=(const LinuxDeviceWatcher&) = delete;

    std::vector<std::string> enumerate() override;
    // Begins listening before the first listing, so nothing that happens in between is lost.
    // When the kernel's uevents cannot be received, no events come.
    void start(Callback callback) override;
    // Joins the thread. Called from inside a callback it only ends delivery; the watcher must
    // not be destroyed from its own callback.
    void stop() override;

    // Whether a name under /sys/block is a drive to list: not a RAM disk or zram device, not
    // a partition, and not empty (a loop device with nothing attached has size 0).
    static bool is_listed_disk(std::string_view name, bool is_partition, std::uint64_t size_sectors);
    // One listed drive. The kernel numbers every medium a device gets (diskseq), so a loop
    // device detached and attached again between two listings is still seen as replugged.
    struct ListedDisk {
        std::string path;
        std::uint64_t sequence = 0;  // 0 when the kernel does not tell
    };
    // Added events for paths of after that are not in before (in its order), then Removed
    // events for paths of before that are not in after, then for each path in both whose
    // medium changed a Removed and an Added event.
    static std::vector<DeviceEvent> difference(const std::vector<ListedDisk>& before,
                                               const std::vector<ListedDisk>& after);

private:
    // Nothing when /sys/block cannot be read; the snapshot then stays as it was.
    std::optional<std::vector<ListedDisk>> list_locked();
    void run();
    void handle_uevent(std::string_view action);

    std::mutex mutex_;  // guards everything below but the thread's own loop
    Callback callback_;
    std::vector<ListedDisk> snapshot_;
    bool listed_ = false;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    int stop_fd_ = -1;  // eventfd that wakes the thread to end
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace tarnvik::os::linux_os
