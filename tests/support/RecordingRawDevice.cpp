/*
 * Wraps an opened device so that reads, health queries and volume queries are noted in a shared
 * log before they are passed on. Reads overlapping a bad area are answered here with EIO and don't
 * reach the inner device. The opener hands the same log to each device it wraps, so a test can ask
 * afterwards which thread made which calls.
 */
#include "tests/support/RecordingRawDevice.h"

#include <cerrno>

namespace tarnvik::testkit {

void DriveReadLog::note(const char* what) {
    // Devices on different threads may share this log, so each access to calls_ takes the mutex.
    std::lock_guard lock(mutex_);
    calls_.emplace_back(std::this_thread::get_id(), what);
}

std::uint64_t DriveReadLog::calls() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

std::vector<std::string> DriveReadLog::calls_on(std::thread::id thread) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> on;
    for (const auto& [t, what] : calls_)
        if (t == thread) on.push_back(what);
    return on;
}

RecordingRawDevice::RecordingRawDevice(std::unique_ptr<os::IRawDevice> inner, std::shared_ptr<DriveReadLog> log,
                                       std::vector<BadArea> bad)
    : inner_(std::move(inner)), log_(std::move(log)), bad_(std::move(bad)) {}

dal::ReadResult RecordingRawDevice::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // Noted before the bad areas are checked, so failed reads are in the log too.
    log_->note(("read at " + std::to_string(offset)).c_str());
    // Both ranges are half-open: with an area at 4096, a 512-byte read at 3584 passes, while 1024
    // bytes from there fail as a whole.
    for (const auto& b : bad_)
        if (offset < b.offset + b.length && b.offset < offset + buffer.size()) {
            dal::ReadResult failed;
            failed.error = dal::IoError{offset, buffer.size(), EIO};
            return failed;
        }
    return inner_->read(offset, buffer);
}

dal::DeviceHealth RecordingRawDevice::health() {
    log_->note("health");
    return inner_->health();
}

std::vector<dal::VolumeInfo> RecordingRawDevice::volumes() const {
    log_->note("volumes");
    return inner_->volumes();
}

operations::SourceOpener recording_opener(std::shared_ptr<DriveReadLog> log, std::vector<BadArea> bad) {
    return [log, bad](const std::string& path) -> std::unique_ptr<os::IRawDevice> {
        auto device = os::open_raw_device(path);
        // A failed open stays null for the caller instead of being wrapped.
        if (!device) return nullptr;
        return std::make_unique<RecordingRawDevice>(std::move(device), log, bad);
    };
}

}  // namespace tarnvik::testkit
