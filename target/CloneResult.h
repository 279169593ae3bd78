// Outcome of one clone of a block source into an image file.
#pragma once

#include <cstdint>
#include <string>

#include "safety/OperationStatus.h"

namespace tarnvik::target {

using safety::OperationStatus;

// What became of a clone, for callers to branch on; the message says it to people.
enum class CloneCode {
    Ok,
    Denied,              // no valid confirmation token for the image path
    InvalidGeometry,     // the source reports a logical sector size of zero
    InvalidTarget,       // the target path validation refused the image path
    OpenFailed,          // the image file could not be created or opened
    WriteFailed,         // a write or the close failed: the image is cut short
    VerificationFailed,  // the image read back differs from the source, or a hash is missing
};

struct CloneResult {
    OperationStatus status = OperationStatus::Failed;
    CloneCode code = CloneCode::Ok;  // set together with status and message
    std::uint64_t bytes_copied = 0;  // bytes read from the source and written to the image
    std::string source_sha256;       // lower-case hex of the bytes as written; empty without a hash
    std::string image_sha256;        // lower-case hex of the image as read back; empty when unreadable
    std::string message;             // empty on success, else the reason
};

}  // namespace tarnvik::target
