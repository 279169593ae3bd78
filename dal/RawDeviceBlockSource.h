// A whole physical drive as a block source; owns the opened device.
#pragma once

#include <memory>

#include "os/IRawDevice.h"
#include "records/IBlockSource.h"

namespace tarnvik::dal {

class RawDeviceBlockSource final : public IBlockSource {
public:
    // Requires a non-empty, opened device.
    explicit RawDeviceBlockSource(std::unique_ptr<os::IRawDevice> device);

    // Answers from the copy made at construction, so the device is not asked again and the
    // reference holds as long as this object does.
    const DeviceGeometry& geometry() const override { return geometry_; }
    ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    bool is_writable() const override { return false; }
    DeviceHealth health() const override;
    void hint_sequential_from(std::uint64_t offset) override { device_->hint_sequential_from(offset); }
    void hint_done_with(std::uint64_t offset, std::uint64_t length) override {
        device_->hint_done_with(offset, length);
    }
    SweepReadPlan sweep_read_plan() const override { return device_->sweep_read_plan(); }
    std::vector<ReadFailure> known_unreadable_areas() const override { return device_->known_unreadable_areas(); }
    // The address of the device's own description, so it is never null here.
    const DeviceInfo* device_info() const override { return &device_->info(); }
    void interrupt_reads() override { device_->interrupt_reads(); }
    void drop_cached(std::uint64_t offset, std::uint64_t length) override { device_->drop_cached(offset, length); }

    // Lends the device without giving up ownership: the reference must not be used after this
    // object is destroyed.
    const os::IRawDevice& device() const { return *device_; }

private:
    // Must stay declared ahead of geometry_: members are initialised in declaration order, and the
    // constructor reads the geometry through this pointer.
    std::unique_ptr<os::IRawDevice> device_;
    DeviceGeometry geometry_;  // copied once at construction
};

}  // namespace tarnvik::dal
