// An image read together with the map of the rescue that made it: the areas the rescue could
// not read (or never tried) hold zeros in the image, and read here as they read on the drive,
// as read errors. Every reader then tells them as it tells a failing drive's: the parsers' read
// failures, the unreadable bytes of a recovery, the deep scan's unreadable areas, the preview.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dal/RescueMap.h"
#include "records/IBlockSource.h"

namespace tarnvik::dal {

class RescueMapSource final : public IBlockSource {
public:
    // map covers the image (its size is the image's); the image is owned.
    RescueMapSource(std::unique_ptr<IBlockSource> image, const RescueMap& map);

    const DeviceGeometry& geometry() const override { return image_->geometry(); }
    // A request that touches an area not rescued fails as a whole with the platform's medium
    // error code, as the drive's own request did; others go to the image unchanged.
    ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    bool is_writable() const override { return false; }
    DeviceHealth health() const override { return image_->health(); }
    void hint_sequential_from(std::uint64_t offset) override { image_->hint_sequential_from(offset); }
    void hint_done_with(std::uint64_t offset, std::uint64_t length) override { image_->hint_done_with(offset, length); }
    SweepReadPlan sweep_read_plan() const override { return image_->sweep_read_plan(); }
    const DeviceInfo* device_info() const override { return image_->device_info(); }
    void interrupt_reads() override { image_->interrupt_reads(); }
    void drop_cached(std::uint64_t offset, std::uint64_t length) override { image_->drop_cached(offset, length); }
    // The areas not rescued, in order, neighbours merged.
    std::vector<ReadFailure> known_unreadable_areas() const override;

private:
    std::unique_ptr<IBlockSource> image_;
    std::vector<MapBlock> lost_;  // in order, neighbours merged
};

// The areas of the map that were not rescued ('?', '*', '/' and '-'), in order, touching ones
// merged into one.
std::vector<MapBlock> unrescued_areas(const RescueMap& map);

}  // namespace tarnvik::dal
