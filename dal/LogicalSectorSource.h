// A source read as a drive with larger logical sectors: an image file of a drive with
// 4096-byte sectors knows nothing of them, but its partition table counts in them. The same
// bytes, the geometry of the larger sectors, and requests that are not whole larger sectors
// refused, as such a drive refuses them.
#pragma once

#include <cstdint>
#include <memory>

#include "records/IBlockSource.h"

namespace tarnvik::dal {

class LogicalSectorSource final : public IBlockSource {
public:
    // sector is a multiple of inner's logical sector size. inner must outlive the view.
    LogicalSectorSource(IBlockSource& inner, std::uint32_t sector);
    // The same, owning inner.
    LogicalSectorSource(std::unique_ptr<IBlockSource> inner, std::uint32_t sector);

    const DeviceGeometry& geometry() const override { return geometry_; }
    // A request that is not whole sectors of the view fails with the platform's invalid-request
    // code, without reaching inner.
    ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    bool is_writable() const override { return false; }
    DeviceHealth health() const override { return inner_.health(); }
    void hint_sequential_from(std::uint64_t offset) override { inner_.hint_sequential_from(offset); }
    void hint_done_with(std::uint64_t offset, std::uint64_t length) override { inner_.hint_done_with(offset, length); }
    SweepReadPlan sweep_read_plan() const override { return inner_.sweep_read_plan(); }
    const DeviceInfo* device_info() const override { return inner_.device_info(); }
    void interrupt_reads() override { inner_.interrupt_reads(); }
    void drop_cached(std::uint64_t offset, std::uint64_t length) override { inner_.drop_cached(offset, length); }
    std::vector<ReadFailure> known_unreadable_areas() const override { return inner_.known_unreadable_areas(); }

private:
    std::unique_ptr<IBlockSource> owned_;
    IBlockSource& inner_;
    DeviceGeometry geometry_;
};

}  // namespace tarnvik::dal
