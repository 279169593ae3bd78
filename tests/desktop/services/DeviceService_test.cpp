// The device service: the first list, then arrivals and removals reported from a watcher's own
// thread, all delivered on the user-interface thread; and the texts a drive is shown with.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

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

TEST(DeviceDisplay, CapacityInDecimalUnits) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {512110190592ULL, "512.1 GB"}, {999999, "999999 bytes"},       {1000000, "1.0 MB"},
        {1000000000000ULL, "1.0 TB"},  {999999999999ULL, "1000.0 GB"}, {0, "0 bytes"},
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
    EXPECT_EQ(d.interfaceText, "Run tvDesktop as Administrator to read this drive");
    EXPECT_EQ(d.capacityText, "");
    EXPECT_EQ(d.layoutText, "");
    // Any one of model, size and bus makes it readable.
    EXPECT_FALSE(desktop::makeDeviceDisplay(drive(0, "M", dal::BusType::Unknown)).inaccessible);
    EXPECT_FALSE(desktop::makeDeviceDisplay(drive(1, "", dal::BusType::Unknown)).inaccessible);
    EXPECT_FALSE(desktop::makeDeviceDisplay(drive(0, "", dal::BusType::Usb)).inaccessible);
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
    const std::pair<std::vector<dal::VolumeInfo>, const char*> cases[] = {
        {{}, "Unrecognized layout - still scannable"},
        {{volume("System", 'C'), volume("Data", 'D')}, "2 volumes (System C:, Data D:)"},
        {{volume("", 'E')}, "1 volume (E:)"},
        {{volume("Recovery", std::nullopt)}, "1 volume"},
        // Linux volumes have no letters: they are named by their mount points.
        {{volume("System", std::nullopt, "/"), volume("Data", std::nullopt, "/home")},
         "2 volumes (System /, Data /home)"},
        {{volume("", std::nullopt, "/media/usb"), volume("Hidden", std::nullopt), volume("X", 'X')},
         "3 volumes (/media/usb, X X:)"},
    };
    for (const auto& [volumes, text] : cases) EXPECT_EQ(desktop::layoutSummaryText(volumes), text);
}
