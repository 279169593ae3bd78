/*
 * Answers reads of a large drive from a map of pieces keyed by offset. Each request is logged,
 * then read_as_drive checks and cuts it, and the callback lays the overlapping pieces over zeros.
 */
#include "tests/support/SparseBlockSource.h"

#include <algorithm>
#include <cstring>

#include "tests/support/MemoryBlockSource.h"

namespace tarnvik::testkit {

SparseBlockSource::SparseBlockSource(std::uint64_t size_bytes, std::uint32_t sector)
    : size_bytes_(size_bytes), geometry_(dal::DeviceGeometry::make(size_bytes, sector, sector)) {}

void SparseBlockSource::put(std::uint64_t offset, std::vector<std::uint8_t> bytes) {
    // A second put at the same offset replaces the first piece.
    pieces_[offset] = std::move(bytes);
}

void SparseBlockSource::report_size(std::uint64_t reported) {
    // size_bytes_ keeps its value, and read goes by that, not by the geometry's size.
    geometry_ = dal::DeviceGeometry::make(reported, geometry_.logical_sector_size, geometry_.physical_sector_size);
}

dal::ReadResult SparseBlockSource::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // Logged before the check, so refused requests count too, at the length asked for.
    requests_.push_back({offset, buffer.size()});
    return read_as_drive(size_bytes_, geometry_.logical_sector_size, offset, buffer,
                         [this](std::uint64_t first, std::span<std::uint8_t> out) {
                             std::fill(out.begin(), out.end(), 0);
                             const std::uint64_t end = first + out.size();
                             for (const auto& [at, bytes] : pieces_) {
                                 // For a 100-byte piece at 1000 and a 512-byte read at 512, from
                                 // is 1000 and to is 1024: 24 bytes land at index 488.
                                 const std::uint64_t from = std::max(at, first);
                                 const std::uint64_t to = std::min<std::uint64_t>(at + bytes.size(), end);
                                 if (from < to)
                                     std::memcpy(out.data() + (from - first), bytes.data() + (from - at), to - from);
                             }
                         });
}

std::uint64_t SparseBlockSource::largest_request() const {
    std::uint64_t largest = 0;
    for (const ReadRequest& q : requests_) largest = std::max(largest, q.length);
    return largest;
}

}  // namespace tarnvik::testkit
