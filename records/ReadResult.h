// Outcome of one read from a block source or raw device. Failures are values, never exceptions.
#pragma once

#include <cstdint>
#include <optional>

namespace tarnvik::dal {

struct IoError {
    std::uint64_t offset = 0;    // byte offset requested
    std::uint64_t length = 0;    // byte count requested
    std::uint32_t os_error = 0;  // the platform's error code (errno on Linux, GetLastError on Windows)
};

// No error and bytes_read below the buffer length is a short read (the end of the device),
// not a failure. Callers needing the whole buffer test both.
struct ReadResult {
    std::uint64_t bytes_read = 0;  // 0 on error
    std::optional<IoError> error;
    std::int64_t elapsed_us = 0;  // monotonic wall time of the request; 0 when it was never issued

    bool ok() const { return !error.has_value(); }
    bool complete(std::uint64_t wanted) const { return !error && bytes_read == wanted; }
};

}  // namespace tarnvik::dal
