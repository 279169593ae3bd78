// The device service: the first list, then arrivals and removals reported from a watcher's own
// thread, all delivered on the user-interface thread; and the texts a drive is shown with.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <tuple>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include "desktop/services/DeviceDisplay.h"
#include "desktop/services/DeviceServiceInProcess.h"
#include "tests/desktop/services/SignalWait.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using desktop::DeviceServiceInProcess;
using desktop::IDeviceService;

namespace {

// What the test controls of the watcher it hands to the service, kept after the service (and
// with it the watcher) is gone.
struct WatcherControl {
    std::mutex mutex;
    std::vector<std::string> present;
    os::IDeviceWatcher::Callback callback;
    bool stopped = false;

    // Reports an event from a thread of its own, as a platform watcher does.
    void report(int kind, const std::string& path) {
        std::thread([this, kind, path] {
            os::IDeviceWatcher::Callback cb;
            {
                std::lock_guard lock(mutex);
                cb = callback;
            }
            if (cb) cb({kind, path});
        }).join();
    }
};

class FakeWatcher final : public os::IDeviceWatcher {
public:
    explicit FakeWatcher(std::shared_ptr<WatcherControl> control) : control_(std::move(control)) {}
    std::vector<std::string> enumerate() override {
        std::lock_guard lock(control_->mutex);
        return control_->present;
    }
    void start(Callback callback) override {
        std::lock_guard lock(control_->mutex);
        control_->callback = std::move(callback);
    }
    void stop() override {
        std::lock_guard lock(control_->mutex);
        control_->callback = {};
        control_->stopped = true;
    }

private:
    std::shared_ptr<WatcherControl> control_;
};

bool on_ui_thread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

}  // namespace

TEST(DeviceService, ListFirstThenArrivalsAndRemovalsOnTheUiThread) {
    testkit::TempDir dir;
    const std::string first = (dir / "first.img").string(), second = (dir / "second.img").string();
    testkit::write_file_bytes(first, std::vector<std::uint8_t>(1 << 20, 0));
    testkit::write_file_bytes(second, std::vector<std::uint8_t>(3 << 20, 0));
    auto control = std::make_shared<WatcherControl>();
    control->present = {first};

    std::vector<std::string> events;
    int off_thread = 0;
    {
        DeviceServiceInProcess service(std::make_unique<FakeWatcher>(control), os::open_raw_device);
        auto note = [&](std::string event) {
            if (!on_ui_thread()) ++off_thread;
            events.push_back(std::move(event));
        };
        QObject::connect(&service, &IDeviceService::devicesEnumerated, [&](const std::vector<dal::DeviceRecord>& list) {
            for (const auto& r : list)
                note("listed " + r.info.physical_path + " " + std::to_string(r.info.geometry.size_bytes));
        });
        QObject::connect(&service, &IDeviceService::deviceAdded, [&](const dal::DeviceRecord& r) {
            note("added " + r.info.physical_path + " " + std::to_string(r.info.geometry.size_bytes));
        });
        QObject::connect(&service, &IDeviceService::deviceRemoved,
                         [&](const std::string& path) { note("removed " + path); });
        QSignalSpy added(&service, &IDeviceService::deviceAdded);
        QSignalSpy removed(&service, &IDeviceService::deviceRemoved);

        QSignalSpy listed(&service, &IDeviceService::devicesEnumerated);
        service.start();
        EXPECT_TRUE(events.empty());  // listing opens every drive: never on the user-interface thread
        ASSERT_TRUE(testkit::wait_for_count(listed, 1));
        EXPECT_EQ(events, std::vector<std::string>{"listed " + first + " 1048576"});
        control->report(os::IDeviceWatcher::DeviceEvent::Added, second);
        ASSERT_TRUE(testkit::wait_for_count(added, 1));
        control->report(os::IDeviceWatcher::DeviceEvent::Removed, first);
        ASSERT_TRUE(testkit::wait_for_count(removed, 1));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"listed " + first + " 1048576", "added " + second + " 3145728",
                                                "removed " + first}));
    EXPECT_EQ(off_thread, 0);
    EXPECT_TRUE(control->stopped);  // by the service's destructor
}

namespace {

dal::DeviceRecord drive(std::uint64_t size, std::string model = "Model", dal::BusType bus = dal::BusType::Sata,
                        dal::MediaKind medium = dal::MediaKind::Ssd) {
    dal::DeviceRecord r;
    r.info.physical_path = "/dev/sdz";
    r.info.model = std::move(model);
    r.info.geometry.size_bytes = size;
    r.info.bus = bus;
    r.info.media_kind = medium;
    return r;
}

dal::VolumeInfo volume(std::string label, std::optional<char> letter, std::string path = "\\\\?\\Volume{1}\\") {
    dal::VolumeInfo v;
    v.label = std::move(label);
    v.drive_letter = letter;
    v.volume_path = std::move(path);
    return v;
}

}  // namespace

#ifdef _WIN32
const char* const kAccessHint = "Run tvDesktop as Administrator to read this drive";
#else
const char* const kAccessHint = "Grant access to drives (above) to read this drive";
#endif

TEST(DeviceDisplay, CapacityInDecimalUnits) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {512110190592ULL, "512.1 GB"}, {999999, "1000.0 kB"},          {1000000, "1.0 MB"},
        {1000000000000ULL, "1.0 TB"},  {999999999999ULL, "1000.0 GB"}, {0, "0 bytes"},
        {1, "1 byte"},                 {999, "999 bytes"},             {1000, "1.0 kB"},
        {1536, "1.5 kB"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(desktop::makeDeviceDisplay(drive(size)).capacityText, text) << size;
}

TEST(DeviceDisplay, InaccessibleWithoutModelSizeAndBus) {
    auto record = drive(0, "", dal::BusType::Unknown, dal::MediaKind::Unknown);
    record.volumes = {volume("Data", 'D')};
    const auto d = desktop::makeDeviceDisplay(record);
    EXPECT_TRUE(d.inaccessible);
    EXPECT_EQ(d.physicalPath, "/dev/sdz");
    EXPECT_EQ(d.title, "Drive inaccessible");
    EXPECT_EQ(d.interfaceText, kAccessHint);
    EXPECT_EQ(d.accessHint, kAccessHint);
    EXPECT_EQ(d.capacityText, "");
    EXPECT_EQ(d.summaryText, "");
    EXPECT_EQ(d.layoutText, "");
    // Any one of model, size and bus makes it readable.
    EXPECT_FALSE(desktop::makeDeviceDisplay(drive(0, "M", dal::BusType::Unknown)).inaccessible);
    EXPECT_FALSE(desktop::makeDeviceDisplay(drive(1, "", dal::BusType::Unknown)).inaccessible);
    EXPECT_FALSE(desktop::makeDeviceDisplay(drive(0, "", dal::BusType::Usb)).inaccessible);
}

// A drive the program may not open keeps the name and size the system gave it, so that two
// unreadable cards still tell apart; the hint says how to read it.
TEST(DeviceDisplay, AnUnreadableDriveShowsWhatTheSystemKnows) {
    auto record = drive(32017047552ULL, "Cruzer Blade", dal::BusType::Usb, dal::MediaKind::Removable);
    record.unreadable = true;
    const auto d = desktop::makeDeviceDisplay(record);
    EXPECT_TRUE(d.inaccessible);
    EXPECT_EQ(d.title, "Cruzer Blade");
    EXPECT_EQ(d.physicalPath, "/dev/sdz");
    EXPECT_EQ(d.capacityText, "32.0 GB");
    EXPECT_EQ(d.summaryText, "32.0 GB - USB Removable");
    EXPECT_EQ(d.accessHint, kAccessHint);
    EXPECT_EQ(d.layoutText, "");
    // Only a size known: no bus to name.
    auto sized = drive(8000000, "", dal::BusType::Unknown, dal::MediaKind::Unknown);
    sized.unreadable = true;
    EXPECT_EQ(desktop::makeDeviceDisplay(sized).summaryText, "8.0 MB");
    EXPECT_EQ(desktop::makeDeviceDisplay(sized).title, "Drive inaccessible");
    // Refused to a process that may open it: granting access would not help.
    record.open_refused = true;
    EXPECT_EQ(desktop::makeDeviceDisplay(record).accessHint, "The system refused to open this drive for reading");
}

TEST(DeviceDisplay, TitleInterfaceAndHealth) {
    auto labelled = drive(1000, "");
    labelled.volumes = {volume("", 'C'), volume("Backup", 'E'), volume("Other", 'F')};
    EXPECT_EQ(desktop::makeDeviceDisplay(labelled).title, "Backup");
    auto unlabelled = drive(1000, "");
    unlabelled.volumes = {volume("", 'C')};
    EXPECT_EQ(desktop::makeDeviceDisplay(unlabelled).title, "Unknown device");
    EXPECT_EQ(desktop::makeDeviceDisplay(labelled).interfaceText, "SATA SSD");

    EXPECT_EQ(desktop::makeDeviceDisplay(drive(1, "M", dal::BusType::Nvme, dal::MediaKind::Nvme)).interfaceText,
              "NVMe NVMe");
    EXPECT_EQ(desktop::makeDeviceDisplay(drive(1, "", dal::BusType::Unknown, dal::MediaKind::Unknown)).interfaceText,
              "Unknown bus device");
    EXPECT_EQ(desktop::makeDeviceDisplay(drive(1, "M", static_cast<dal::BusType>(17), static_cast<dal::MediaKind>(9)))
                  .interfaceText,
              "Unknown bus device");

    auto failing = drive(1);
    failing.health.available = true;
    failing.health.critical_warning = 1;
    const auto d = desktop::makeDeviceDisplay(failing);
    EXPECT_EQ(d.health, dal::HealthState::AtRisk);
    EXPECT_TRUE(d.atRisk);
    EXPECT_FALSE(desktop::makeDeviceDisplay(drive(1)).atRisk);  // no health data: Unknown
}

TEST(DeviceDisplay, LayoutSummary) {
    const auto fs = [](dal::VolumeInfo v, std::string name, std::uint64_t start = 0, std::uint64_t length = 0) {
        v.file_system = std::move(name);
        v.start_offset = start;
        v.length = length;
        return v;
    };
    constexpr std::uint64_t kSize = 64 << 20;
    const std::tuple<std::vector<dal::VolumeInfo>, std::uint64_t, const char*> cases[] = {
        {{}, kSize, "No file system recognised - still scannable"},
        {{volume("System", 'C'), volume("Data", 'D')}, 0, "2 volumes (System C:, Data D:)"},
        {{volume("", 'E')}, 0, "1 volume (E:)"},
        // A volume without letter or mount point is named by what else is known of it.
        {{volume("Recovery", std::nullopt)}, 0, "1 volume (Recovery)"},
        {{volume("", std::nullopt)}, 0, "1 volume"},
        // Linux volumes have no letters: they are named by their mount points.
        {{volume("System", std::nullopt, "/"), volume("Data", std::nullopt, "/home")}, 0,
         "2 volumes (System /, Data /home)"},
        {{volume("", std::nullopt, "/media/usb"), volume("Hidden", std::nullopt), volume("X", 'X')}, 0,
         "3 volumes (/media/usb, Hidden, X X:)"},
        // File systems the platform names come with their labels.
        {{fs(volume("CAMERA", std::nullopt, ""), "FAT32", 1 << 20, 8 << 20),
          fs(volume("", std::nullopt, "/media/x"), "exFAT", 9 << 20, 8 << 20)},
         kSize, "2 volumes (CAMERA FAT32, exFAT /media/x)"},
        // One file system that is the whole drive: there is no table.
        {{fs(volume("CARD", std::nullopt, ""), "FAT32", 0, kSize)}, kSize, "CARD FAT32, no partition table"},
        {{fs(volume("", std::nullopt, "/media/card"), "exFAT", 0, kSize)}, kSize, "exFAT /media/card, no partition table"},
        {{fs(volume("CARD", std::nullopt, ""), "FAT32", 1 << 20, kSize - (1 << 20))}, kSize, "1 volume (CARD FAT32)"},
    };
    for (const auto& [volumes, size, text] : cases) EXPECT_EQ(desktop::layoutSummaryText(volumes, size), text);
}

// A drive whose table is gone says so, where one without volumes would only say that none is
// recognised.
TEST(DeviceDisplay, ADriveWithoutAPartitionTableSaysSo) {
    auto record = drive(64 << 20);
    EXPECT_EQ(desktop::makeDeviceDisplay(record).layoutText, "No file system recognised - still scannable");
    record.no_partition_table = true;
    EXPECT_EQ(desktop::makeDeviceDisplay(record).layoutText, "No partition table found");
}
