// Listing /sys/block and following the kernel's block uevents.
#include "os/linux/LinuxDeviceWatcher.h"

#include <algorithm>
#include <dirent.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "os/linux/SysfsBlock.h"

namespace tarnvik::os::linux_os {

LinuxDeviceWatcher::~LinuxDeviceWatcher() {
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
        // Destroyed from its own callback, which the owner must never do; do not hang.
        thread_.detach();
        return;
    }
    stop();
}

bool LinuxDeviceWatcher::is_listed_disk(std::string_view name, bool is_partition, std::uint64_t size_sectors) {
    if (name.empty() || name.front() == '.') return false;
    if (name.substr(0, 3) == "ram" || name.substr(0, 4) == "zram") return false;
    return !is_partition && size_sectors != 0;
}

std::vector<IDeviceWatcher::DeviceEvent> LinuxDeviceWatcher::difference(const std::vector<ListedDisk>& before,
                                                                        const std::vector<ListedDisk>& after) {
    auto find = [](const std::vector<ListedDisk>& list, const std::string& path) {
        return std::find_if(list.begin(), list.end(), [&](const ListedDisk& d) { return d.path == path; });
    };
    std::vector<DeviceEvent> events;
    for (const auto& d : after)
        if (find(before, d.path) == before.end()) events.push_back({DeviceEvent::Added, d.path});
    for (const auto& d : before)
        if (find(after, d.path) == after.end()) events.push_back({DeviceEvent::Removed, d.path});
    for (const auto& d : after) {
        auto old = find(before, d.path);
        if (old == before.end() || old->sequence == 0 || d.sequence == 0 || old->sequence == d.sequence) continue;
        events.push_back({DeviceEvent::Removed, d.path});
        events.push_back({DeviceEvent::Added, d.path});
    }
    return events;
}

std::optional<std::vector<LinuxDeviceWatcher::ListedDisk>> LinuxDeviceWatcher::list_locked() {
    DIR* d = ::opendir("/sys/block");
    if (!d) return std::nullopt;
    std::vector<ListedDisk> disks;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string dir = "/sys/block/" + name;
        const bool partition = sysfs_dir_is_partition(dir);
        const std::uint64_t size = read_sysfs_number(dir + "/size").value_or(0);
        if (is_listed_disk(name, partition, size))
            disks.push_back({dev_node_of_kernel_name(name), read_sysfs_number(dir + "/diskseq").value_or(0)});
    }
    ::closedir(d);
    // Byte-wise: /dev/sdaa before /dev/sdb.
    std::sort(disks.begin(), disks.end(), [](const ListedDisk& a, const ListedDisk& b) { return a.path < b.path; });
    disks.erase(std::unique(disks.begin(), disks.end(),
                            [](const ListedDisk& a, const ListedDisk& b) { return a.path == b.path; }),
                disks.end());
    snapshot_ = disks;
    listed_ = true;
    return disks;
}

std::vector<std::string> LinuxDeviceWatcher::enumerate() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    if (auto disks = list_locked())
        for (auto& d : *disks) paths.push_back(std::move(d.path));
    return paths;
}

void LinuxDeviceWatcher::start(Callback callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
    if (thread_.joinable()) return;
    udev_ = udev_new();
    if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "kernel");
    // Attaching one image with partitions sends a burst of uevents; room for many more.
    if (monitor_) udev_monitor_set_receive_buffer_size(monitor_, 4 << 20);
    if (monitor_ && (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", nullptr) < 0 ||
                     udev_monitor_enable_receiving(monitor_) < 0)) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
    }
    if (!listed_) list_locked();
    if (!monitor_) {
        if (udev_) udev_unref(udev_);
        udev_ = nullptr;
        return;  // no uevents here: no events, as documented
    }
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) {
        udev_monitor_unref(monitor_);
        udev_unref(udev_);
        monitor_ = nullptr;
        udev_ = nullptr;
        return;
    }
    thread_ = std::thread([this] { run(); });
}

void LinuxDeviceWatcher::stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
        // From inside a callback: the thread ends once the callback returns, and a later
        // stop() or the destructor joins it.
        if (thread_.get_id() == std::this_thread::get_id()) return;
        thread = std::move(thread_);
    }
    // Joined outside the lock: the thread takes it for every uevent.
    thread.join();
    std::lock_guard lock(mutex_);
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
    ::close(stop_fd_);
    monitor_ = nullptr;
    udev_ = nullptr;
    stop_fd_ = -1;
    stopping_ = false;
}

void LinuxDeviceWatcher::run() {
    const int monitor_fd = udev_monitor_get_fd(monitor_);
    for (;;) {
        pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {monitor_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0 || stopping_) return;
        if (!(fds[1].revents & POLLIN)) continue;
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (!device) {
            // A message that could not be read (the socket overran in a burst, say) may have
            // been the last of a change: re-list, which reports only real differences.
            handle_uevent("change");
            continue;
        }
        const char* action = udev_device_get_action(device);
        const std::string act = action ? action : "";
        udev_device_unref(device);
        handle_uevent(act);
    }
}

void LinuxDeviceWatcher::handle_uevent(std::string_view action) {
    std::vector<DeviceEvent> events;
    Callback callback;
    {
        std::lock_guard lock(mutex_);
        const auto before = snapshot_;
        auto after = list_locked();
        // A listing that failed tells nothing; reporting every drive gone would be false.
        // A loop device attached or detached sends only change events, so those count too.
        if (after && (action == "add" || action == "remove" || action == "change")) events = difference(before, *after);
        callback = callback_;
    }
    // One thread delivers every batch, so batches reach the callback in listing order.
    if (!callback) return;
    for (const auto& e : events) {
        if (stopping_) return;
        callback(e);
    }
}

}  // namespace tarnvik::os::linux_os
