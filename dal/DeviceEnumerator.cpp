// The drive list and its hot-plug events, described through the watcher and the opener.
#include "dal/DeviceEnumerator.h"

#include <algorithm>

#include "os/DriveAccess.h"
#include "os/PlatformChecks.h"

namespace tarnvik::dal {
namespace {

// A FAT, NTFS or exFAT boot sector: a jump instruction, then exFAT's name or a bytes-per-sector
// field of 512 to 4096 (the BIOS parameter block's, at byte 11).
bool is_file_system_boot_sector(const std::vector<std::uint8_t>& b) {
    if (!((b[0] == 0xEB && b[2] == 0x90) || b[0] == 0xE9)) return false;
    if (std::equal(b.begin() + 3, b.begin() + 11, "EXFAT   ")) return true;
    const unsigned bytes_per_sector = b[11] | (b[12] << 8);
    return bytes_per_sector >= 512 && bytes_per_sector <= 4096 && (bytes_per_sector & (bytes_per_sector - 1)) == 0;
}

// The first sector reads and holds neither a boot signature nor an MBR slot in use, nor the boot
// sector of a file system that fills the drive (which ends in the signature too, and whose
// slots' bytes may all be zero).
bool first_sector_holds_no_table(os::IRawDevice& device) {
    const std::uint32_t sector = std::max<std::uint32_t>(512, device.geometry().logical_sector_size);
    std::vector<std::uint8_t> bytes(sector);
    const ReadResult r = device.read(0, bytes);
    if (r.error || r.bytes_read < 512) return false;
    if (bytes[510] != 0x55 || bytes[511] != 0xAA) return true;
    if (is_file_system_boot_sector(bytes)) return false;
    for (std::size_t slot = 446; slot < 510; slot += 16)
        if (bytes[slot + 4] != 0) return false;
    return true;
}

}  // namespace

DeviceEnumerator::DeviceEnumerator(std::unique_ptr<os::IDeviceWatcher> watcher, Opener opener)
    : watcher_(std::move(watcher)), opener_(std::move(opener)) {}

DeviceEnumerator::~DeviceEnumerator() {
    stop_watching();
    // Members then go in reverse order of declaration: callback, cache, opener, watcher.
}

void DeviceEnumerator::stop_watching() {
    if (watcher_) watcher_->stop();
}

DeviceRecord DeviceEnumerator::describe(const std::string& physical_path) const {
    std::unique_ptr<os::IRawDevice> device;
    if (opener_) device = opener_(physical_path);
    DeviceRecord record;
    if (device) {
        record.info = device->info();
        record.volumes = device->volumes();
        record.health = device->health();
        record.no_partition_table = record.volumes.empty() && first_sector_holds_no_table(*device);
    } else {
        // Its name and size still tell it apart from the others.
        record.info = os::describe_unopened_drive(physical_path);
        record.unreadable = true;
        record.open_refused = os::process_can_read_drive(physical_path);
    }
    return record;
}

std::vector<DeviceRecord> DeviceEnumerator::enumerate() {
    if (!watcher_) return {};
    std::vector<DeviceRecord> list;
    for (const auto& path : watcher_->enumerate()) {
        try {
            list.push_back(describe(path));
        } catch (...) {
            // One drive that cannot be described must not hide the others.
        }
    }
    std::lock_guard lock(mutex_);
    cache_ = list;
    return list;
}

void DeviceEnumerator::start_watching(Callback callback) {
    if (!watcher_) return;
    {
        std::lock_guard lock(mutex_);
        callback_ = std::move(callback);
    }
    watcher_->start([this](const os::IDeviceWatcher::DeviceEvent& event) { on_device_event(event); });
}

void DeviceEnumerator::on_device_event(const os::IDeviceWatcher::DeviceEvent& event) {
    std::uint64_t ticket;
    {
        std::lock_guard lock(mutex_);
        ticket = next_ticket_++;
    }
    // Describing opens the drive: blocking I/O, done before waiting for the turn so that
    // concurrent arrivals are described in parallel.
    std::optional<DeviceRecord> described;
    if (event.kind != os::IDeviceWatcher::DeviceEvent::Removed) {
        try {
            described = describe(event.physical_path);
        } catch (...) {
            // Dropped; the turn is still passed on below.
        }
    }

    std::unique_lock lock(mutex_);
    turn_changed_.wait(lock, [&] { return now_serving_ == ticket; });
    std::optional<EnumerationEvent> out;
    auto same_path = [&](const DeviceRecord& r) { return r.info.physical_path == event.physical_path; };
    if (event.kind == os::IDeviceWatcher::DeviceEvent::Removed) {
        // A descriptor held for the drive reads the medium that went; one that comes back
        // under the same name needs access asked for again.
        os::forget_drive_descriptor(event.physical_path);
        EnumerationEvent e;
        e.kind = EnumerationEvent::Removed;
        auto it = std::find_if(cache_.begin(), cache_.end(), same_path);
        if (it != cache_.end()) {
            e.device = std::move(*it);
            cache_.erase(it);
        } else {
            e.device.info.physical_path = event.physical_path;
        }
        out = std::move(e);
    } else if (described) {
        auto it = std::find_if(cache_.begin(), cache_.end(), same_path);
        if (it != cache_.end()) *it = *described;
        else cache_.push_back(*described);
        out = EnumerationEvent{EnumerationEvent::Added, std::move(*described)};
    }
    Callback callback = callback_;
    lock.unlock();

    // The turn is passed on only after the callback returns, so deliveries stay in order; the
    // callback itself runs with no lock held.
    struct PassTurn {
        DeviceEnumerator* self;
        ~PassTurn() {
            {
                std::lock_guard l(self->mutex_);
                ++self->now_serving_;
            }
            self->turn_changed_.notify_all();
        }
    } pass{this};
    if (out && callback) callback(*out);
}

}  // namespace tarnvik::dal
