// The enumerator over a scripted watcher and opener: listing order, describing, the cache
// behind Added and Removed events, and the order of events that race.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "dal/DeviceEnumerator.h"
#include "os/IRawDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using Event = os::IDeviceWatcher::DeviceEvent;

namespace {

class FakeWatcher final : public os::IDeviceWatcher {
public:
    explicit FakeWatcher(std::vector<std::string> paths, std::atomic<int>* stops = nullptr)
        : paths_(std::move(paths)), stops_(stops) {}
    ~FakeWatcher() override { stop(); }
    std::vector<std::string> enumerate() override { return paths_; }
    void start(Callback callback) override {
        std::lock_guard lock(mutex_);
        callback_ = std::move(callback);
    }
    void stop() override {
        if (stops_) ++*stops_;
        std::lock_guard lock(mutex_);
        callback_ = nullptr;
    }
    // Delivers on the calling thread, as a notification thread would.
    void fire(int kind, const std::string& path) {
        Callback cb;
        {
            std::lock_guard lock(mutex_);
            cb = callback_;
        }
        if (cb) cb(Event{kind, path});
    }

private:
    std::vector<std::string> paths_;
    std::atomic<int>* stops_;
    std::mutex mutex_;
    Callback callback_;
};

class FakeDevice final : public os::IRawDevice {
public:
    explicit FakeDevice(dal::DeviceInfo info, std::vector<dal::VolumeInfo> volumes = {})
        : info_(std::move(info)), volumes_(std::move(volumes)) {}
    bool is_open() const override { return true; }
    const dal::DeviceInfo& info() const override { return info_; }
    dal::DeviceGeometry geometry() const override { return info_.geometry; }
    dal::ReadResult read(std::uint64_t, std::span<std::uint8_t>) override { return {}; }
    dal::DeviceHealth health() override {
        dal::DeviceHealth h;
        h.available = true;
        h.percentage_used = 95;
        return h;
    }
    std::vector<dal::VolumeInfo> volumes() const override { return volumes_; }

private:
    dal::DeviceInfo info_;
    std::vector<dal::VolumeInfo> volumes_;
};

// Opens every path as a drive whose model is the current "generation" of that path, so that a
// replugged drive can be told from its first appearance. Paths in `unopenable` fail to open,
// paths in `throwing` throw.
struct FakeOpener {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::map<std::string, int>> generation = std::make_shared<std::map<std::string, int>>();
    std::shared_ptr<std::vector<std::string>> unopenable = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::string>> throwing = std::make_shared<std::vector<std::string>>();

    void replug(const std::string& path) {
        std::lock_guard lock(*mutex);
        ++(*generation)[path];
    }
    dal::DeviceEnumerator::Opener opener() const {
        auto self = *this;
        return [self](const std::string& path) -> std::unique_ptr<os::IRawDevice> {
            std::lock_guard lock(*self.mutex);
            for (const auto& p : *self.throwing)
                if (p == path) throw std::runtime_error("describe failed");
            for (const auto& p : *self.unopenable)
                if (p == path) return nullptr;
            dal::DeviceInfo info;
            info.physical_path = path;
            info.model = "model " + path + " #" + std::to_string((*self.generation)[path]);
            info.geometry = dal::DeviceGeometry::make(1 << 20, 512, 512);
            info.bus = dal::BusType::Sata;
            dal::VolumeInfo v;
            v.volume_path = "/mnt" + path;
            return std::make_unique<FakeDevice>(info, std::vector<dal::VolumeInfo>{v});
        };
    }
};

struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<dal::EnumerationEvent> events;
    dal::DeviceEnumerator::Callback callback() {
        return [this](const dal::EnumerationEvent& e) {
            std::lock_guard lock(mutex);
            events.push_back(e);
            changed.notify_all();
        };
    }
    std::vector<dal::EnumerationEvent> take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

const std::vector<std::string> kDrives = {"\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive1", "\\\\.\\PhysicalDrive10",
                                          "\\\\.\\PhysicalDrive2"};

}  // namespace

TEST(DeviceEnumerator, DescribesEveryDriveInListingOrder) {
    FakeOpener opener;
    opener.unopenable->push_back(kDrives[2]);
    dal::DeviceEnumerator en(std::make_unique<FakeWatcher>(kDrives), opener.opener());
    const auto list = en.enumerate();
    ASSERT_EQ(list.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(list[i].info.physical_path, kDrives[i]);
    EXPECT_EQ(list[0].info.model, "model " + kDrives[0] + " #0");
    ASSERT_EQ(list[0].volumes.size(), 1u);
    EXPECT_TRUE(list[0].health.available);  // queried once while the drive was open
    EXPECT_EQ(list[0].health.percentage_used, 95);
    // A drive that cannot be opened is still listed, unreadable, carrying only its path (the
    // system knows nothing more of a path that names no drive).
    EXPECT_FALSE(list[0].unreadable);
    EXPECT_TRUE(list[2].unreadable);
    EXPECT_TRUE(list[2].info.model.empty());
    EXPECT_EQ(list[2].info.geometry.size_bytes, 0u);
    EXPECT_FALSE(list[2].health.available);
    EXPECT_TRUE(list[2].volumes.empty());
}

TEST(DeviceEnumerator, ADriveThatThrowsIsLeftOutOfTheList) {
    FakeOpener opener;
    opener.throwing->push_back(kDrives[1]);
    dal::DeviceEnumerator en(std::make_unique<FakeWatcher>(kDrives), opener.opener());
    const auto list = en.enumerate();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].info.physical_path, kDrives[0]);
    EXPECT_EQ(list[1].info.physical_path, kDrives[2]);
    EXPECT_EQ(list[2].info.physical_path, kDrives[3]);
}

TEST(DeviceEnumerator, EventsCarryRecordsFromTheCache) {
    FakeOpener opener;
    opener.throwing->push_back("/dev/broken");
    auto watcher = std::make_unique<FakeWatcher>(std::vector<std::string>{"/dev/sda", "/dev/sdb"});
    FakeWatcher& w = *watcher;
    dal::DeviceEnumerator en(std::move(watcher), opener.opener());
    en.enumerate();
    Recorder rec;
    en.start_watching(rec.callback());

    // A drive known from the listing goes: the event carries its full record.
    w.fire(Event::Removed, "/dev/sdb");
    // One never described goes: only its path.
    w.fire(Event::Removed, "/dev/sdx");
    // A replug replaces the cached record instead of adding a second one.
    w.fire(Event::Added, "/dev/sda");
    opener.replug("/dev/sda");
    w.fire(Event::Added, "/dev/sda");
    w.fire(Event::Removed, "/dev/sda");
    w.fire(Event::Removed, "/dev/sda");
    // A drive whose description throws is dropped, and later events still flow.
    w.fire(Event::Added, "/dev/broken");
    w.fire(Event::Added, "/dev/sdc");

    const auto events = rec.take();
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0].kind, dal::EnumerationEvent::Removed);
    EXPECT_EQ(events[0].device.info.model, "model /dev/sdb #0");
    EXPECT_EQ(events[0].device.volumes.size(), 1u);
    EXPECT_EQ(events[1].kind, dal::EnumerationEvent::Removed);
    EXPECT_EQ(events[1].device.info.physical_path, "/dev/sdx");
    EXPECT_TRUE(events[1].device.info.model.empty());
    EXPECT_EQ(events[2].kind, dal::EnumerationEvent::Added);
    EXPECT_EQ(events[2].device.info.model, "model /dev/sda #0");
    EXPECT_EQ(events[3].device.info.model, "model /dev/sda #1");
    EXPECT_EQ(events[4].kind, dal::EnumerationEvent::Removed);
    EXPECT_EQ(events[4].device.info.model, "model /dev/sda #1");
    EXPECT_EQ(events[5].kind, dal::EnumerationEvent::Removed);
    EXPECT_TRUE(events[5].device.info.model.empty()) << "the replug left a second record behind";
    EXPECT_EQ(events[6].kind, dal::EnumerationEvent::Added);
    EXPECT_EQ(events[6].device.info.physical_path, "/dev/sdc");
}

TEST(DeviceEnumerator, CallbackRunsWithoutTheLockHeld) {
    FakeOpener opener;
    auto watcher = std::make_unique<FakeWatcher>(std::vector<std::string>{"/dev/sda"});
    FakeWatcher& w = *watcher;
    dal::DeviceEnumerator en(std::move(watcher), opener.opener());
    std::size_t listed = 0;
    // Re-entering the enumerator from its callback must not deadlock.
    en.start_watching([&](const dal::EnumerationEvent&) { listed = en.enumerate().size(); });
    w.fire(Event::Added, "/dev/sdb");
    EXPECT_EQ(listed, 1u);
}

TEST(DeviceEnumerator, NoWatcherListsNothingAndNeverCallsBack) {
    FakeOpener opener;
    dal::DeviceEnumerator en(nullptr, opener.opener());
    EXPECT_TRUE(en.enumerate().empty());
    bool called = false;
    en.start_watching([&](const dal::EnumerationEvent&) { called = true; });
    EXPECT_FALSE(called);
    // No opener: every drive is unopenable, still listed.
    dal::DeviceEnumerator bare(std::make_unique<FakeWatcher>(kDrives), nullptr);
    const auto list = bare.enumerate();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_TRUE(list[3].info.model.empty());
    EXPECT_EQ(list[3].info.physical_path, kDrives[3]);
}

TEST(DeviceEnumerator, DestructionStopsTheWatcherFirst) {
    std::atomic<int> stops{0};
    {
        FakeOpener opener;
        dal::DeviceEnumerator en(std::make_unique<FakeWatcher>(kDrives, &stops), opener.opener());
        en.start_watching([](const dal::EnumerationEvent&) {});
    }
    EXPECT_GE(stops.load(), 1);
}

// An arrival still being described when a removal of the same drive comes in: the removal
// must wait, or the late arrival would leave a ghost drive in the cache (and reach the
// callback after the removal).
TEST(DeviceEnumerator, RacingEventsAreDeliveredInArrivalOrder) {
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> open_gate = gate->get_future().share();
    auto entered = std::make_shared<std::promise<void>>();
    std::atomic<bool> first{true};
    auto watcher = std::make_unique<FakeWatcher>(std::vector<std::string>{});
    FakeWatcher& w = *watcher;
    dal::DeviceEnumerator en(std::move(watcher),
                             [&, open_gate](const std::string& path) -> std::unique_ptr<os::IRawDevice> {
                                 if (first.exchange(false)) {
                                     entered->set_value();
                                     open_gate.wait();  // a slow drive
                                 }
                                 dal::DeviceInfo info;
                                 info.physical_path = path;
                                 info.model = "slow drive";
                                 return std::make_unique<FakeDevice>(info);
                             });
    Recorder rec;
    en.start_watching(rec.callback());

    std::thread arrival([&] { w.fire(Event::Added, "/dev/sdz"); });
    entered->get_future().wait();  // the arrival has reached the enumerator
    std::thread removal([&] { w.fire(Event::Removed, "/dev/sdz"); });
    {
        // Give a wrongly ordered removal every chance to overtake; a correct one never does.
        std::unique_lock lock(rec.mutex);
        rec.changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return !rec.events.empty(); });
    }
    gate->set_value();
    arrival.join();
    removal.join();

    const auto events = rec.take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, dal::EnumerationEvent::Added);
    EXPECT_EQ(events[1].kind, dal::EnumerationEvent::Removed);
    EXPECT_EQ(events[1].device.info.model, "slow drive");  // the removal found the arrival's record
    // Nothing is left behind: a further removal knows nothing of the drive.
    w.fire(Event::Removed, "/dev/sdz");
    const auto after = rec.take();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after[0].device.info.model.empty());
}

// A drive whose table is gone, or that never had one, is told apart from one with a table or a
// file system filling it: images made by sfdisk and mkfs.fat, one with its first sector zeroed.
TEST(DeviceEnumerator, TellsADriveWithoutAPartitionTable) {
    TARNVIK_REQUIRE_TOOLS("truncate", "sfdisk", "mkfs.fat", "dd");
    testkit::TempDir dir;
    const auto q = [&](const char* name) { return testkit::shell_quote((dir / name).string()); };
    ASSERT_TRUE(
        testkit::run_or_fail("truncate -s 48M " + q("blank") + " " + q("mbr") + " " + q("fat") + " " + q("wiped")));
    ASSERT_TRUE(testkit::run_or_fail("printf 'label: dos\\nstart=2048, type=7\\n' | sfdisk -q " + q("mbr")));
    ASSERT_TRUE(testkit::run_or_fail("mkfs.fat -F 32 " + q("fat") + " >/dev/null"));
    ASSERT_TRUE(testkit::run_or_fail("printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q " + q("wiped") +
                                     " && mkfs.fat -F 32 --offset 2048 " + q("wiped") +
                                     " 40000 >/dev/null 2>&1 && dd if=/dev/zero of=" + q("wiped") +
                                     " bs=512 count=1 conv=notrunc status=none"));
    dal::DeviceEnumerator enumerator(nullptr, [](const std::string& path) { return os::open_raw_device(path); });
    const std::pair<const char*, bool> cases[] = {{"blank", true}, {"mbr", false}, {"fat", false}, {"wiped", true}};
    for (const auto& [name, none] : cases)
        EXPECT_EQ(enumerator.describe((dir / name).string()).no_partition_table, none) << name;
}
