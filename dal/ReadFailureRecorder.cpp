#include "dal/ReadFailureRecorder.h"

namespace tarnvik::dal {

ReadResult ReadFailureRecorder::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    auto result = source_.read(offset, buffer);
    std::lock_guard lock(mutex_);
    if (result.error) add_read_failure(failures_, {offset, buffer.size()});
    else remove_read_failure(failures_, offset, result.bytes_read);
    return result;
}

std::vector<ReadFailure> ReadFailureRecorder::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

}  // namespace tarnvik::dal
