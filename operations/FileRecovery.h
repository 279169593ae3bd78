// Recovering one found file the user picked: into a file they named, or into a folder they chose
// under the file's own name, never replacing what is there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "records/IBlockSource.h"
#include "recover/RecoveryFolder.h"
#include "safety/ConfirmationRequest.h"
#include "safety/ConfirmationToken.h"
#include "scan/ScanEntry.h"

namespace tarnvik::operations {

// (bytes written, bytes in all), as the file is written.
using FileProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// What the user confirms to write one file: its path, confirmed by choosing it.
safety::ConfirmationRequest file_confirmation(const std::string& target_path);

// Writes entry to target_path (UTF-8), with a token issued from file_confirmation(target_path);
// without one nothing is written and the result is Denied.
recover::RecoverResult recover_file(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                    const std::string& target_path, safety::ConfirmationToken token,
                                    const FileProgress& progress = {});

// Writes entry into folder (UTF-8) under name, made safe, with a token issued from
// output_folder_confirmation(folder); a taken name gets "_1", "_2", ... before its extension.
recover::PlacedFile recover_into_folder(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                        const std::string& folder, const std::string& name,
                                        safety::ConfirmationToken token, const FileProgress& progress = {});

}  // namespace tarnvik::operations
