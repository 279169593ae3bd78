// Opening the folder recovered files go into: guarded against the source, created when
// missing, and opened once (not through a link) so that every file is placed below it.
#pragma once

#include <optional>
#include <string>

#include "operations/SameDriveGuard.h"
#include "recover/RecoveryFolder.h"
#include "safety/ConfirmationRequest.h"
#include "safety/ConfirmationToken.h"

namespace tarnvik::operations {

enum class OutputFolderError {
    None,
    Refused,       // the folder is the source or lies on its drive: place says which
    NotAFolder,    // something other than a folder already has the name (a file, or a link, even to a folder)
    CannotCreate,  // the folder is missing and cannot be made, or does not resolve
};

struct OutputFolderOpening {
    std::optional<recover::RecoveryFolder> folder;  // set exactly when error is None
    OutputFolderError error = OutputFolderError::None;
    OutputPlace place = OutputPlace::OtherDrive;
};

// What the user confirms to recover into folder: the folder as a whole, confirmed by naming it
// (the phrase is the folder as given).
safety::ConfirmationRequest output_folder_confirmation(const std::string& folder);

// Checks folder (UTF-8) against the source first, so that nothing is created on the drive
// being read, then creates it with its missing parents. token, issued from
// output_folder_confirmation(folder), admits the files written inside it.
OutputFolderOpening open_output_folder(const std::string& source, const std::string& folder,
                                       safety::ConfirmationToken token);

}  // namespace tarnvik::operations
