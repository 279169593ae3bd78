// The disks present, listed through SetupAPI (disk device interfaces mapped to
// "\\.\PhysicalDriveN"), and their arrivals and removals through configuration-manager
// notifications, or, where the system has none (Windows 7; wine, whose configuration manager
// only has a placeholder that ends the process), through WM_DEVICECHANGE messages for the disk
// interface class to a message-only window on a thread of the watcher's own. Every
// notification re-lists all disks and reports the difference from the listing before it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/IDeviceWatcher.h"

namespace tarnvik::os::win {

// The events that turn listing `before` into `after` (both sorted, without duplicates): an
// Added for each path of `after` not in `before`, in its order, then a Removed for each path
// of `before` not in `after`, in its order.
std::vector<IDeviceWatcher::DeviceEvent> listing_changes(const std::vector<std::string>& before,
                                                         const std::vector<std::string>& after);

// The class of the message-only window that receives WM_DEVICECHANGE.
inline constexpr wchar_t kDeviceWatcherWindowClass[] = L"TarnvikDiskWatcher";

class WinDeviceWatcher final : public IDeviceWatcher {
public:
    // The sorted, duplicate-free drive paths present now, or nullopt when they cannot be listed.
    using ListDisks = std::function<std::optional<std::vector<std::string>>()>;
    enum class Notifications { Automatic, WindowMessages };

    // list_disks replaces the SetupAPI listing (tests); WindowMessages takes the window-message
    // path even where configuration-manager notifications exist.
    explicit WinDeviceWatcher(ListDisks list_disks = {}, Notifications notifications = Notifications::Automatic);
    ~WinDeviceWatcher() override;
    WinDeviceWatcher(const WinDeviceWatcher&) = delete;
    WinDeviceWatcher& operator=(const WinDeviceWatcher&) = delete;

    std::vector<std::string> enumerate() override;
    void start(Callback callback) override;
    void stop() override;

    // Called by the notification function with the configuration manager's action code (the
    // window-message path passes the same codes for arrival and removal).
    void on_notification(std::uint32_t action);

private:
    // mutex_ held. The sorted, duplicate-free paths, which also become the snapshot; nullopt
    // (snapshot unchanged) when the disks cannot be listed.
    std::optional<std::vector<std::string>> list_disks_locked();
    // mutex_ held. Starts the message thread and returns once its window is registered for
    // disk notifications (or failed to be: then no events come, as with a failed registration).
    void start_window_messages_locked();
    void run_message_loop(std::promise<void>& ready);

    ListDisks list_disks_;
    Notifications notifications_;
    void* registration_ = nullptr;  // HCMNOTIFICATION; null when not registered
    // The window-message path: its thread, and that thread's id for the quit message.
    std::thread message_thread_;
    std::uint32_t message_thread_id_ = 0;
    Callback callback_;
    std::vector<std::string> snapshot_;  // the most recent listing
    std::mutex mutex_;                   // guards the members above and the turn counters
    // Notifications may run at once on several system threads: each takes a turn under the
    // mutex with its listing and delivers its events only when the earlier ones have, so
    // events always arrive in the order of the listings.
    std::condition_variable turn_done_;
    std::uint64_t next_turn_ = 0;
    std::uint64_t serving_turn_ = 0;
};

}  // namespace tarnvik::os::win
