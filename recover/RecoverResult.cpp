/*
 * Grades an outcome code into the coarser status of a writing operation; codes without a case of
 * their own, such as NameTaken or NoSpace, count as Failed.
 */
#include "recover/RecoverResult.h"

namespace tarnvik::recover {

safety::OperationStatus RecoverResult::status() const {
    switch (code) {
    case RecoverCode::Ok: return safety::OperationStatus::Success;
    case RecoverCode::Unreadable: return safety::OperationStatus::PartlyUnreadable;
    case RecoverCode::Denied: return safety::OperationStatus::Denied;
    case RecoverCode::Cancelled: return safety::OperationStatus::Cancelled;
    // Nothing was written this time, so unreadable_bytes alone decides the grade.
    case RecoverCode::AlreadyThere:
        return unreadable_bytes > 0 ? safety::OperationStatus::PartlyUnreadable : safety::OperationStatus::Success;
    default: return safety::OperationStatus::Failed;
    }
}

}  // namespace tarnvik::recover
