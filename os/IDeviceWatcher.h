// Lists the physical drives present and reports, by path, which ones come and go.
// Implemented per platform.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnvik::os {

class IDeviceWatcher {
public:
    struct DeviceEvent {
        enum Kind : int { Added = 0, Removed = 1 };
        int kind = Added;
        std::string physical_path;
    };
    using Callback = std::function<void(const DeviceEvent&)>;

    virtual ~IDeviceWatcher() = default;
    // The drive paths present now, sorted byte-wise and without duplicates.
    virtual std::vector<std::string> enumerate() = 0;
    // From now on every arrival and removal is reported through callback, on a thread of the
    // implementation's choosing, never with the watcher's lock held. Events of one listing
    // arrive in order, and those of two listings in the order the listings were made. A second
    // start only replaces the callback.
    virtual void start(Callback callback) = 0;
    // No further events once it returns (unless called from inside the callback). Safe to call
    // more than once and when never started.
    virtual void stop() = 0;
};

// The platform's watcher (LinuxDeviceWatcher, WinDeviceWatcher), not yet started.
std::unique_ptr<IDeviceWatcher> create_device_watcher();

}  // namespace tarnvik::os
