/*
 * Forwards reads to the wrapped source and notes the bytes actually returned; the mutex guards
 * only the list, so the source itself may be read concurrently.
 */
#include "lost/ReadRangeRecorder.h"

namespace tarnvik::lost {

dal::ReadResult ReadRangeRecorder::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    auto result = source_.read(offset, buffer);
    if (result.bytes_read == 0) return result;
    std::lock_guard lock(mutex_);
    // Only the last noted range can grow.
    if (!ranges_.empty() && ranges_.back().first + ranges_.back().second == offset)
        ranges_.back().second += result.bytes_read;
    else ranges_.emplace_back(offset, result.bytes_read);
    return result;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> ReadRangeRecorder::ranges() const {
    std::lock_guard lock(mutex_);
    return ranges_;
}

}  // namespace tarnvik::lost
