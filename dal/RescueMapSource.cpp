/*
 * Puts a rescue's map in front of its image, so that unrescued areas read as failures instead of
 * as image data. The constructor boils the map down once to a sorted list of lost areas, which
 * each read searches before it goes to the image.
 */
#include "dal/RescueMapSource.h"

#include <algorithm>

#include "os/ReadErrorCodes.h"

namespace tarnvik::dal {

std::vector<MapBlock> unrescued_areas(const RescueMap& map) {
    std::vector<MapBlock> lost;
    for (const auto& b : map.blocks()) {
        if (b.status == BlockStatus::Finished) continue;
        // Blocks of different failed statuses merge too: '*' at 0 and '-' at 512, 512 bytes each,
        // become one area of 1024 that keeps the first status.
        if (!lost.empty() && lost.back().pos + lost.back().size == b.pos) lost.back().size += b.size;
        else lost.push_back(b);
    }
    return lost;
}

RescueMapSource::RescueMapSource(std::unique_ptr<IBlockSource> image, const RescueMap& map)
    : image_(std::move(image)), lost_(unrescued_areas(map)) {}

std::vector<ReadFailure> RescueMapSource::known_unreadable_areas() const {
    std::vector<ReadFailure> areas;
    areas.reserve(lost_.size());
    for (const auto& b : lost_) areas.push_back({b.pos, b.size});
    return areas;
}

ReadResult RescueMapSource::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // The first lost area that ends after offset; the request touches it when it starts before
    // the request's end.
    const auto it = std::upper_bound(lost_.begin(), lost_.end(), offset,
                                     [](std::uint64_t at, const MapBlock& b) { return at < b.pos + b.size; });
    // The subtraction runs only when the area starts after offset, so it cannot wrap. With a lost
    // area at 4096, 512 bytes from 3584 still go to the image; 1024 bytes fail.
    if (it != lost_.end() && !buffer.empty() && (it->pos <= offset || it->pos - offset < buffer.size())) {
        ReadResult failed;
        failed.error = IoError{offset, buffer.size(), os::kMediumError};
        return failed;
    }
    return image_->read(offset, buffer);
}

}  // namespace tarnvik::dal
