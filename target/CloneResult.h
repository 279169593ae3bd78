// Outcome of one clone of a block source into an image file.
#pragma once

#include <cstdint>
#include <string>

#include "safety/OperationStatus.h"

namespace tarnvik::target {

using safety::OperationStatus;

struct CloneResult {
    OperationStatus status = OperationStatus::Failed;
    std::uint64_t bytes_copied = 0;  // bytes read from the source and written to the image
    std::string source_sha256;       // lower-case hex of the bytes as written; empty without a hash
    std::string image_sha256;        // lower-case hex of the image as read back; empty when unreadable
    std::string message;             // empty on success, else the reason
};

}  // namespace tarnvik::target
