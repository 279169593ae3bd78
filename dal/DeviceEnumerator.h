// Turns the watcher's drive paths into described DeviceRecords, keeps the current list and
// turns the watcher's events into EnumerationEvents carrying whole records.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dal/EnumerationEvent.h"
#include "os/IDeviceWatcher.h"
#include "os/IRawDevice.h"
#include "records/DeviceRecord.h"

namespace tarnvik::dal {

class DeviceEnumerator {
public:
    using Opener = std::function<std::unique_ptr<os::IRawDevice>(const std::string&)>;
    using Callback = std::function<void(const EnumerationEvent&)>;

    // Either may be empty: no watcher lists nothing and never calls back; no opener describes
    // every drive as unopenable.
    DeviceEnumerator(std::unique_ptr<os::IDeviceWatcher> watcher, Opener opener);
    // Stops the watcher first, so no handler runs while the members go.
    ~DeviceEnumerator();
    DeviceEnumerator(const DeviceEnumerator&) = delete;
    DeviceEnumerator& operator=(const DeviceEnumerator&) = delete;

    // Lists and describes every drive present (opening each one) and replaces the cache.
    std::vector<DeviceRecord> enumerate();
    // Installs the callback and starts the watcher. The callback runs on the watcher's thread,
    // never with the enumerator's lock held.
    void start_watching(Callback callback);
    // Stops the watcher; no callback runs once it returns.
    void stop_watching();

    // Opens the drive, reads its identity, volumes and health, and closes it again. A drive
    // that cannot be opened gives an unreadable record with what the system tells of it
    // without opening it (os::describe_unopened_drive).
    DeviceRecord describe(const std::string& physical_path) const;

private:
    void on_device_event(const os::IDeviceWatcher::DeviceEvent& event);

    std::unique_ptr<os::IDeviceWatcher> watcher_;
    Opener opener_;
    std::mutex mutex_;
    std::vector<DeviceRecord> cache_;
    Callback callback_;
    // Events are applied and delivered in the order they reached the handler, even when a
    // later one finishes describing first: a late arrival must not leave a ghost drive behind a
    // removal, nor an old removal erase a fresh arrival.
    std::condition_variable turn_changed_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t now_serving_ = 0;
};

}  // namespace tarnvik::dal
