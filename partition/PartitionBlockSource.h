// A window of a parent block source, read as if it were a device of its own.
#pragma once

#include <cstdint>

#include "records/IBlockSource.h"

namespace tarnvik::partition {

// Byte 0 of the window is byte window_offset of the parent. Reads at or past the window end
// (or whose parent position would not fit in 64 bits) return 0 bytes without error and
// without touching the parent; a read crossing the end is cut to the window. Alignment is
// the parent's business: requests pass through unchanged otherwise.
class PartitionBlockSource final : public dal::IBlockSource {
public:
    // The parent is not owned and must outlive the window.
    PartitionBlockSource(dal::IBlockSource& parent, std::uint64_t window_offset, std::uint64_t window_length);

    const dal::DeviceGeometry& geometry() const override { return geometry_; }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    bool is_writable() const override { return parent_.is_writable(); }
    dal::DeviceHealth health() const override { return parent_.health(); }
    dal::SweepReadPlan sweep_read_plan() const override { return parent_.sweep_read_plan(); }
    // The parent's, cut to the window and moved to its offsets.
    std::vector<dal::ReadFailure> known_unreadable_areas() const override;
    void interrupt_reads() override { parent_.interrupt_reads(); }

    std::uint64_t window_offset() const { return window_offset_; }
    std::uint64_t window_length() const { return window_length_; }

private:
    dal::IBlockSource& parent_;
    std::uint64_t window_offset_;
    std::uint64_t window_length_;
    dal::DeviceGeometry geometry_;
};

}  // namespace tarnvik::partition
