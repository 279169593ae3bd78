// The disks present, listed through SetupAPI (disk device interfaces mapped to
// "\\.\PhysicalDriveN"), and their arrivals and removals through configuration-manager
// notifications. Every notification re-lists all disks and reports the difference from the
// listing before it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/IDeviceWatcher.h"

namespace tarnvik::os::win {

// The events that turn listing `before` into `after` (both sorted, without duplicates): an
// Added for each path of `after` not in `before`, in its order, then a Removed for each path
// of `before` not in `after`, in its order.
std::vector<IDeviceWatcher::DeviceEvent> listing_changes(const std::vector<std::string>& before,
                                                         const std::vector<std::string>& after);

class WinDeviceWatcher final : public IDeviceWatcher {
public:
    WinDeviceWatcher() = default;
    ~WinDeviceWatcher() override;
    WinDeviceWatcher(const WinDeviceWatcher&) = delete;
    WinDeviceWatcher& operator=(const WinDeviceWatcher&) = delete;

    std::vector<std::string> enumerate() override;
    void start(Callback callback) override;
    void stop() override;

    // Called by the notification function with the configuration manager's action code.
    void on_notification(std::uint32_t action);

private:
    // mutex_ held. The sorted, duplicate-free paths, which also become the snapshot; nullopt
    // (snapshot unchanged) when the disks cannot be listed.
    std::optional<std::vector<std::string>> list_disks_locked();

    void* registration_ = nullptr;  // HCMNOTIFICATION; null when not registered
    Callback callback_;
    std::vector<std::string> snapshot_;  // the most recent listing
    std::mutex mutex_;                   // guards the three above and the turn counters
    // Notifications may run at once on several system threads: each takes a turn under the
    // mutex with its listing and delivers its events only when the earlier ones have, so
    // events always arrive in the order of the listings.
    std::condition_variable turn_done_;
    std::uint64_t next_turn_ = 0;
    std::uint64_t serving_turn_ = 0;
};

}  // namespace tarnvik::os::win
