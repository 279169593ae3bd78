#include "output/CloneResult.h"

namespace tarnvik::target {

OperationStatus CloneResult::status() const {
    switch (code) {
    case CloneCode::Ok: return OperationStatus::Success;
    case CloneCode::Unreadable: return OperationStatus::PartlyUnreadable;
    case CloneCode::Denied: return OperationStatus::Denied;
    case CloneCode::VerificationFailed: return OperationStatus::VerificationFailed;
    case CloneCode::Cancelled: return OperationStatus::Cancelled;
    default: return OperationStatus::Failed;
    }
}

std::string clone_outcome_text(const CloneResult& result) {
    if (result.status() == OperationStatus::Success)
        return "Clone completed: " + std::to_string(result.bytes_copied) + " bytes verified.";
    if (result.code == CloneCode::Unreadable || result.code == CloneCode::Cancelled) return result.message;
    return "Clone did not complete: " + result.message;
}

}  // namespace tarnvik::target
