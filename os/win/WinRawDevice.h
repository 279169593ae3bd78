// One physical drive ("\\.\PhysicalDriveN") opened for unbuffered, overlapped reads, described
// at construction through the storage control codes; health read on demand (ATA SMART or the
// NVMe health log). Any other path is taken as a disk image file and read the same way.
#pragma once

#include <string>
#include <vector>

#include "os/ChooseSweepReadPlan.h"
#include "os/IRawDevice.h"

namespace tarnvik::os::win {

class WinRawDevice final : public IRawDevice {
public:
    // Never throws; a drive that cannot be opened leaves is_open() false.
    explicit WinRawDevice(const std::string& physical_path);
    ~WinRawDevice() override;
    WinRawDevice(const WinRawDevice&) = delete;
    WinRawDevice& operator=(const WinRawDevice&) = delete;

    bool is_open() const override;
    const dal::DeviceInfo& info() const override { return info_; }
    dal::DeviceGeometry geometry() const override { return info_.geometry; }
    // Refuses, as Windows does for unbuffered handles, an offset or length that is not a whole
    // number of logical sectors (and lengths of 4 GiB or more): ERROR_INVALID_PARAMETER.
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    dal::DeviceHealth health() override;
    std::vector<dal::VolumeInfo> volumes() const override { return volumes_; }
    // A drive by its seek penalty; an image file is read as the reader likes.
    dal::SweepReadPlan sweep_read_plan() const override {
        return image_file_ ? dal::SweepReadPlan{} : choose_sweep_read_plan({info_.incurs_seek_penalty, 0, 0});
    }

private:
    void describe_drive();
    void describe_image_file();
    void find_volumes();
    dal::DeviceHealth ata_health() const;
    dal::DeviceHealth nvme_health() const;

    void* handle_;  // Windows HANDLE; INVALID_HANDLE_VALUE when not open
    dal::DeviceInfo info_;
    std::vector<dal::VolumeInfo> volumes_;
    bool image_file_ = false;  // no control codes, no health
};

}  // namespace tarnvik::os::win
