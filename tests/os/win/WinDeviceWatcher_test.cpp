// The watcher's re-list-and-compare rule, and its listing. Notifications themselves cannot be
// exercised here: under wine CM_Register_Notification is a stub that aborts.
#include <gtest/gtest.h>

#include <algorithm>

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

TEST(WinDeviceWatcher, ListingIsSortedWithoutDuplicates) {
    WinDeviceWatcher watcher;
    const auto paths = watcher.enumerate();
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());
    for (const auto& p : paths) EXPECT_EQ(p.rfind("\\\\.\\PhysicalDrive", 0), 0u) << p;
    watcher.stop();  // never started: nothing to undo
    watcher.stop();
}
