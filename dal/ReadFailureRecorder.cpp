/*
 * Forwards reads to a source and keeps a merged list of the areas that failed, updated by later
 * successes.
 */
#include "dal/ReadFailureRecorder.h"

#include <algorithm>

namespace tarnvik::dal {

ReadResult ReadFailureRecorder::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    auto result = source_.read(offset, buffer);
    // A failed request may still have read whole sectors from its start.
    const std::uint64_t sector = std::max<std::uint32_t>(1, source_.geometry().logical_sector_size);
    std::uint64_t good = std::min<std::uint64_t>(result.bytes_read, buffer.size());
    // With 4096-byte sectors, an error after 5000 bytes counts 4096 as read and notes the rest as
    // failed.
    if (result.error) good -= good % sector;
    // Taken only after the read, so a slow read does not hold up failures().
    std::lock_guard lock(mutex_);
    if (good > 0) remove_read_area(failures_, {offset, good});
    if (result.error) add_read_failure(failures_, {offset + good, buffer.size() - good});
    return result;
}

std::vector<ReadFailure> ReadFailureRecorder::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

}  // namespace tarnvik::dal
