#include "operations/OutputFolder.h"

#include <filesystem>
#include <system_error>

#include "common/Utf8Path.h"

namespace tarnvik::operations {

safety::ConfirmationRequest output_folder_confirmation(const std::string& folder) {
    return {folder, folder, safety::ConfirmationScope::Folder};
}

OutputFolderOpening open_output_folder(const std::string& source, const std::string& folder,
                                       safety::ConfirmationToken token) {
    namespace fs = std::filesystem;
    OutputFolderOpening opening;
    opening.place = output_place(source, folder);
    if (opening.place != OutputPlace::OtherDrive) {
        opening.error = OutputFolderError::Refused;
        return opening;
    }
    std::error_code ec;
    const fs::path path = utf8_path(folder);
    // The folder itself, never a link to one: it is opened once, without following a link.
    if (const auto st = fs::symlink_status(path, ec); fs::exists(st) && !fs::is_directory(st)) {
        opening.error = OutputFolderError::NotAFolder;
        return opening;
    }
    fs::create_directories(path, ec);
    recover::RecoveryFolder made(folder, std::move(token));
    if (!made.valid()) {
        opening.error = OutputFolderError::CannotCreate;
        return opening;
    }
    opening.folder.emplace(std::move(made));
    return opening;
}

}  // namespace tarnvik::operations
