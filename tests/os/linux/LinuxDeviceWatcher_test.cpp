// The watcher against the real kernel: its listing, and the arrival and removal of a loop
// device attached and detached here. Other tests may attach loop devices at the same time, so
// only this test's own device is looked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "os/linux/LinuxDeviceWatcher.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using Event = os::IDeviceWatcher::DeviceEvent;

namespace {

struct EventLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;

    void add(const Event& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
        changed.notify_all();
    }
    std::size_t count(int kind, const std::string& path) {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const Event& e) {
            return e.kind == kind && e.physical_path == path;
        }));
    }
    // The index of the first such event from `from` on, or -1 after a generous bound (so that
    // a watcher that never reports fails the test instead of hanging it).
    long wait_for(int kind, const std::string& path, std::size_t from = 0) {
        std::unique_lock lock(mutex);
        long found = -1;
        changed.wait_for(lock, std::chrono::seconds(30), [&] {
            for (std::size_t i = from; i < events.size(); ++i)
                if (events[i].kind == kind && events[i].physical_path == path) {
                    found = static_cast<long>(i);
                    return true;
                }
            return false;
        });
        return found;
    }
};

}  // namespace

TEST(LinuxDeviceWatcher, ListsDisksSortedWithoutPartitionsOrRamDisks) {
    os::linux_os::LinuxDeviceWatcher watcher;
    const auto paths = watcher.enumerate();
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());
    for (const auto& p : paths) {
        EXPECT_EQ(p.rfind("/dev/", 0), 0u) << p;
        EXPECT_EQ(p.find("/dev/zram"), std::string::npos) << p;
        EXPECT_EQ(p.find("/dev/ram"), std::string::npos) << p;
    }
    watcher.stop();  // never started: nothing to do
    watcher.stop();
}

TEST(LinuxDeviceWatcher, ReportsItsLoopDeviceArrivingAndLeavingOnce) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TARNVIK_REQUIRE_TOOLS("sfdisk");
    testkit::TempDir dir;
    const auto image = dir / "hotplug.img";
    auto error = testkit::make_partitioned_image(image, 8, "label: gpt\n,2M\n,\n");
    ASSERT_TRUE(error.empty()) << error;

    EventLog log;
    os::linux_os::LinuxDeviceWatcher watcher;
    watcher.start([&](const Event& e) { log.add(e); });

    auto loop = testkit::LoopDevice::attach(image, error);
    ASSERT_TRUE(loop) << error;
    const std::string node = loop->node();
    const long arrival = log.wait_for(Event::Added, node);
    ASSERT_GE(arrival, 0) << "no arrival reported for " << node;

    const auto listed = watcher.enumerate();
    EXPECT_TRUE(std::binary_search(listed.begin(), listed.end(), node));
    EXPECT_FALSE(std::binary_search(listed.begin(), listed.end(), loop->partition(1)));

    loop->detach();
    const long removal = log.wait_for(Event::Removed, node, static_cast<std::size_t>(arrival) + 1);
    ASSERT_GE(removal, 0) << "no removal reported for " << node;
    // Attaching sends several uevents (the device, each partition); they make one arrival.
    {
        std::lock_guard lock(log.mutex);
        const auto first = log.events.begin() + arrival;
        const auto last = log.events.begin() + removal;
        EXPECT_EQ(std::count_if(first, last, [&](const Event& e) { return e.physical_path == node; }), 1);
    }
    watcher.stop();
    const std::size_t after_stop = log.count(Event::Added, node) + log.count(Event::Removed, node);
    watcher.stop();
    EXPECT_EQ(log.count(Event::Added, node) + log.count(Event::Removed, node), after_stop);
}
