/*
 * Shows a byte range of a parent source as a device of its own. Reads are bounded by the window,
 * moved up by its offset and handed to the parent, while the parent's unreadable areas are moved
 * down the same distance. The geometry is a copy taken at construction.
 */
#include "partition/PartitionBlockSource.h"

#include <algorithm>
#include <limits>

namespace tarnvik::partition {

PartitionBlockSource::PartitionBlockSource(dal::IBlockSource& parent, std::uint64_t window_offset,
                                           std::uint64_t window_length)
    : parent_(parent), window_offset_(window_offset), window_length_(window_length), geometry_(parent.geometry()) {
    geometry_.size_bytes = window_length;
    // A partial last sector is not counted: 1000 bytes at 512 give 1.
    geometry_.sector_count = geometry_.logical_sector_size ? window_length / geometry_.logical_sector_size : 0;
}

dal::ReadResult PartitionBlockSource::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // A crafted window can sit so high that window_offset_ + offset wraps round to the start of
    // the parent; such a position is outside anything the window may show.
    if (offset >= window_length_ || offset > std::numeric_limits<std::uint64_t>::max() - window_offset_)
        return dal::ReadResult{};
    const std::uint64_t length = std::min<std::uint64_t>(buffer.size(), window_length_ - offset);
    return parent_.read(window_offset_ + offset, buffer.first(static_cast<std::size_t>(length)));
}

std::vector<dal::ReadFailure> PartitionBlockSource::known_unreadable_areas() const {
    std::vector<dal::ReadFailure> inside;
    // Capped at 2^64-1 so that the end of a very high window cannot wrap.
    const std::uint64_t end = window_offset_ + std::min(window_length_, UINT64_MAX - window_offset_);
    for (const auto& a : parent_.known_unreadable_areas()) {
        const std::uint64_t from = std::max(a.offset, window_offset_);
        const std::uint64_t to = std::min(a.offset + a.length, end);
        // For a window at 1000, an area of 200 bytes at 900 becomes 100 bytes at 0.
        if (from < to) inside.push_back({from - window_offset_, to - from});
    }
    return inside;
}

}  // namespace tarnvik::partition
