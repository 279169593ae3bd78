/*
 * Maps a clone's detailed result code to the coarser operation status and words the outcome line
 * shown to people. The wording goes by status first, then by the codes whose message already
 * stands on its own.
 */
#include "output/CloneResult.h"

namespace tarnvik::target {

OperationStatus CloneResult::status() const {
    switch (code) {
    case CloneCode::Ok: return OperationStatus::Success;
    case CloneCode::Unreadable: return OperationStatus::PartlyUnreadable;
    case CloneCode::Denied: return OperationStatus::Denied;
    case CloneCode::VerificationFailed:
    case CloneCode::ImageChanged: return OperationStatus::VerificationFailed;
    case CloneCode::Cancelled: return OperationStatus::Cancelled;
    // Codes without a case, such as MapDamaged or SourceGone, count as Failed.
    default: return OperationStatus::Failed;
    }
}

std::string runs_text(std::uint64_t runs) {
    // Zero is worded like one, so the text never says "over 0 runs".
    return runs <= 1 ? "in one run" : "over " + std::to_string(runs) + " runs";
}

std::string clone_outcome_text(const CloneResult& result) {
    if (result.status() == OperationStatus::Success) {
        const std::string verified = "Clone completed: " + std::to_string(result.bytes_copied) + " bytes verified";
        if (!result.source_sha256.empty()) return verified + ".";
        return verified + " block by block against what was read " + runs_text(result.runs) + ".";
    }
    if (result.code == CloneCode::Unreadable || result.code == CloneCode::Cancelled) return result.message;
    return "Clone did not complete: " + result.message;
}

}  // namespace tarnvik::target
