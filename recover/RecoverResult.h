// Outcome of one file reconstruction.
#pragma once

#include <cstdint>
#include <string>

#include "safety/OperationStatus.h"

namespace tarnvik::recover {

struct RecoverResult {
    safety::OperationStatus status = safety::OperationStatus::Failed;
    std::uint64_t bytes_written = 0;   // bytes of the file written when the copy loop ended
    std::uint64_t expected_bytes = 0;  // the entry's size
    std::string message;               // empty on success, otherwise the reason
};

}  // namespace tarnvik::recover
