// The watcher's re-list-and-compare rule, its listing, and its window-message notifications
// (the path wine takes: its CM_Register_Notification is a placeholder that ends the process),
// driven by WM_DEVICECHANGE messages sent to its window over a listing the test controls.
#include <gtest/gtest.h>

#include <windows.h>

#include <dbt.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "os/win/WinDeviceWatcher.h"

using tarnvik::os::IDeviceWatcher;
using tarnvik::os::win::listing_changes;
using tarnvik::os::win::WinDeviceWatcher;

namespace {

const std::string d0 = "\\\\.\\PhysicalDrive0", d1 = "\\\\.\\PhysicalDrive1", d2 = "\\\\.\\PhysicalDrive2",
                  d10 = "\\\\.\\PhysicalDrive10";

std::string render(const std::vector<IDeviceWatcher::DeviceEvent>& events) {
    std::string s;
    for (const auto& e : events)
        s += (e.kind == IDeviceWatcher::DeviceEvent::Added ? "+" : "-") + e.physical_path.substr(17) + " ";
    return s;
}

}  // namespace

TEST(WinDeviceWatcher, ListingChanges) {
    struct Case {
        std::vector<std::string> before, after;
        const char* events;
    };
    const Case cases[] = {
        {{d0}, {d0, d1}, "+1 "},
        {{d0, d1}, {d0, d1}, ""},  // a second notification for the same drive
        {{d0, d1, d10}, {d0, d10, d2}, "+2 -1 "},
        {{d0, d1, d10, d2}, {}, "-0 -1 -10 -2 "},
        {{}, {d0, d1, d10, d2}, "+0 +1 +10 +2 "},
    };
    for (const auto& c : cases) EXPECT_EQ(render(listing_changes(c.before, c.after)), c.events);
}

TEST(WinDeviceWatcher, ListingIsSortedWithoutDuplicatesAndWatchingStartsAndStops) {
    WinDeviceWatcher watcher;
    const auto paths = watcher.enumerate();
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());
    for (const auto& p : paths) EXPECT_EQ(p.rfind("\\\\.\\PhysicalDrive", 0), 0u) << p;
    watcher.stop();  // never started: nothing to undo
    // The watcher picks the notifications the system really has: the process goes on.
    watcher.start([](const IDeviceWatcher::DeviceEvent&) {});
    watcher.stop();
    watcher.stop();
}

TEST(WinDeviceWatcher, WindowMessagesReportDiskArrivalsAndRemovals) {
    std::mutex mutex;
    std::vector<std::string> present = {d0};
    std::vector<IDeviceWatcher::DeviceEvent> events;
    const auto set_present = [&](std::vector<std::string> paths) {
        std::lock_guard lock(mutex);
        present = std::move(paths);
    };
    const auto take_events = [&] {
        std::lock_guard lock(mutex);
        return render(std::exchange(events, {}));
    };
    WinDeviceWatcher watcher(
        [&] {
            std::lock_guard lock(mutex);
            return std::optional(present);
        },
        WinDeviceWatcher::Notifications::WindowMessages);
    watcher.start([&](const IDeviceWatcher::DeviceEvent& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
    });
    HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, tarnvik::os::win::kDeviceWatcherWindowClass, nullptr);
    ASSERT_NE(window, nullptr);

    // SendMessageW returns once the watcher's thread has handled the message and called back.
    DEV_BROADCAST_DEVICEINTERFACE_W disk{};
    disk.dbcc_size = sizeof disk;
    disk.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    DEV_BROADCAST_HDR volume{};
    volume.dbch_size = sizeof volume;
    volume.dbch_devicetype = DBT_DEVTYP_VOLUME;
    const auto send = [&](WPARAM change, const void* broadcast) {
        ::SendMessageW(window, WM_DEVICECHANGE, change, reinterpret_cast<LPARAM>(broadcast));
    };
    struct Step {
        std::vector<std::string> present;
        WPARAM change;
        const void* broadcast;
        const char* events;
    };
    const Step steps[] = {
        {{d0, d1}, DBT_DEVICEARRIVAL, &disk, "+1 "},
        {{d0, d1}, DBT_DEVICEARRIVAL, &disk, ""},  // the same drive announced twice
        // Messages that are not about a disk interface neither report nor absorb a change:
        // the removal of drive 0 is reported by the disk message after them.
        {{d1}, DBT_DEVNODES_CHANGED, nullptr, ""},
        {{d1}, DBT_DEVICEREMOVECOMPLETE, &volume, ""},
        {{d1}, DBT_DEVICEREMOVECOMPLETE, &disk, "-0 "},
        {{d1, d10, d2}, DBT_DEVICEARRIVAL, &disk, "+10 +2 "},
    };
    for (const auto& step : steps) {
        set_present(step.present);
        send(step.change, step.broadcast);
        EXPECT_EQ(take_events(), step.events) << "after message " << step.change;
    }

    watcher.stop();
    EXPECT_EQ(::FindWindowExW(HWND_MESSAGE, nullptr, tarnvik::os::win::kDeviceWatcherWindowClass, nullptr), nullptr);
    watcher.stop();
}
