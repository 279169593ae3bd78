// Outcome of a writing operation (a recovery or a clone).
#pragma once

#include <cstdint>

namespace tarnvik::safety {

enum class OperationStatus : std::uint32_t {
    Success = 0,
    Denied = 1,              // refused by the safety gate: no valid confirmation token
    Failed = 2,              // refused or broken off for any other reason; the message says why
    VerificationFailed = 3,  // cloning only: the image's hash differs from the source's
    PartlyUnreadable = 4,    // done, but some bytes could not be read and are zeros in the output
    Cancelled = 5,           // stopped by the user before the end
};

const char* operation_status_name(OperationStatus status);

}  // namespace tarnvik::safety
