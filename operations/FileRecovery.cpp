/*
 * Passes the recovery of a single entry to the recover module, either to an exact path or into a
 * folder. The confirmation token is moved along in both cases, so one token serves one call.
 */
#include "operations/FileRecovery.h"

#include "recover/ReconstructFile.h"

namespace tarnvik::operations {

safety::ConfirmationRequest file_confirmation(const std::string& target_path) {
    return {target_path, target_path, safety::ConfirmationScope::File};
}

recover::RecoverResult recover_file(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                    const std::string& target_path, safety::ConfirmationToken token,
                                    const FileProgress& progress) {
    return recover::reconstruct_file(source, entry, target_path, std::move(token), progress);
}

recover::PlacedFile recover_into_folder(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                        const std::string& folder, const std::string& name,
                                        safety::ConfirmationToken token, const FileProgress& progress) {
    // The folder object lives for this call only, so the file is recovered directly and not in a
    // batch.
    recover::RecoveryFolder into(folder, std::move(token));
    return into.recover_as(source, entry, name, progress);
}

}  // namespace tarnvik::operations
