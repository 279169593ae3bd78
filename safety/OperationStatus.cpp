/*
 * Turns an outcome value into a constant string spelled like its enumerator.
 */
#include "safety/OperationStatus.h"

namespace tarnvik::safety {

const char* operation_status_name(OperationStatus status) {
    switch (status) {
    case OperationStatus::Success: return "Success";
    case OperationStatus::Denied: return "Denied";
    case OperationStatus::Failed: return "Failed";
    case OperationStatus::VerificationFailed: return "VerificationFailed";
    case OperationStatus::PartlyUnreadable: return "PartlyUnreadable";
    case OperationStatus::Cancelled: return "Cancelled";
    }
    // Reached only by a value outside the enumerators, such as a cast 6.
    return "Unknown";
}

}  // namespace tarnvik::safety
