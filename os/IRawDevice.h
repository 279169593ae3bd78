// One opened physical drive (or disk image), read-only. Implemented per platform.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "records/DeviceHealth.h"
#include "records/DeviceInfo.h"
#include "records/ReadFailure.h"
#include "records/ReadResult.h"
#include "records/SweepReadPlan.h"

namespace tarnvik::os {

class IRawDevice {
public:
    virtual ~IRawDevice() = default;  // closes the drive
    virtual bool is_open() const = 0;
    virtual const dal::DeviceInfo& info() const = 0;
    virtual dal::DeviceGeometry geometry() const = 0;
    // Same contract as IBlockSource::read.
    virtual dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
    // Queried from the drive at each call.
    virtual dal::DeviceHealth health() = 0;
    virtual std::vector<dal::VolumeInfo> volumes() const = 0;
    // The read-ahead and cache hints of IBlockSource; the default ignores them.
    virtual void hint_sequential_from(std::uint64_t /*offset*/) {}
    virtual void hint_done_with(std::uint64_t /*offset*/, std::uint64_t /*length*/) {}
    // IBlockSource::sweep_read_plan, chosen from the drive when it was opened; an image file
    // leaves it to the reader.
    virtual dal::SweepReadPlan sweep_read_plan() const { return {}; }
    // IBlockSource::known_unreadable_areas; a drive knows none.
    virtual std::vector<dal::ReadFailure> known_unreadable_areas() const { return {}; }
    // IBlockSource::interrupt_reads and drop_cached; the defaults do nothing.
    virtual void interrupt_reads() {}
    virtual void drop_cached(std::uint64_t /*offset*/, std::uint64_t /*length*/) {}
};

using RawDeviceOpener = std::unique_ptr<IRawDevice> (*)(const std::string& physical_path);

// Creates the platform device for the path; empty when it could not be opened.
// On Linux the path is a block device node (/dev/sda) or a regular file, opened as a disk image.
std::unique_ptr<IRawDevice> open_raw_device(const std::string& physical_path);

// What the system tells of a drive this process cannot open, without opening it: model, size,
// bus and medium from sysfs on Linux. Only physical_path is set when nothing is known.
dal::DeviceInfo describe_unopened_drive(const std::string& physical_path);

}  // namespace tarnvik::os
