// A drive for the desktop's tests: an image file opened as the platform opens it, every read of
// which (and every health and volume query, which read the drive too) is recorded with the
// thread it came from; reads that touch chosen areas fail with EIO, as a failing drive's do.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "operations/SourceOpener.h"
#include "os/IRawDevice.h"

namespace tarnvik::testkit {

// The threads the drive was read on, shared by every device one opener opened.
class DriveReadLog {
public:
    void note(const char* what);
    std::uint64_t calls() const;
    // The calls made on thread, as "read at 4096", "health", "volumes".
    std::vector<std::string> calls_on(std::thread::id thread) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::thread::id, std::string>> calls_;
};

struct BadArea {
    std::uint64_t offset = 0, length = 0;
};

class RecordingRawDevice final : public os::IRawDevice {
public:
    RecordingRawDevice(std::unique_ptr<os::IRawDevice> inner, std::shared_ptr<DriveReadLog> log,
                       std::vector<BadArea> bad);

    bool is_open() const override { return inner_->is_open(); }
    const dal::DeviceInfo& info() const override { return inner_->info(); }
    dal::DeviceGeometry geometry() const override { return inner_->geometry(); }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    dal::DeviceHealth health() override;
    std::vector<dal::VolumeInfo> volumes() const override;

private:
    std::unique_ptr<os::IRawDevice> inner_;
    std::shared_ptr<DriveReadLog> log_;
    std::vector<BadArea> bad_;
};

// Opens image files (and drives) as the platform does, wrapped so that log records every read.
operations::SourceOpener recording_opener(std::shared_ptr<DriveReadLog> log, std::vector<BadArea> bad = {});

}  // namespace tarnvik::testkit
