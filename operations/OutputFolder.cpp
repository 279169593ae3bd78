/*
 * Opens the output folder in a fixed order: place against the source, kind of what has the name,
 * creation, then the one opening that is handed back. Each step that fails returns its own error
 * before the next one runs.
 */
#include "operations/OutputFolder.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/Utf8Path.h"
#include "os/RequestingUser.h"

namespace tarnvik::operations {
namespace {

// The folders of path that do not exist yet, outermost first.
std::vector<std::filesystem::path> missing_folders(const std::filesystem::path& path) {
    // With only /mnt there, /mnt/a/b gives /mnt/a, then /mnt/a/b.
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (auto p = std::filesystem::absolute(path, ec); !ec && !p.empty() && !std::filesystem::exists(p, ec);
         p = p.parent_path()) {
        missing.insert(missing.begin(), p);
        // A root is its own parent; without this a missing root would loop for ever.
        if (p == p.parent_path()) break;
    }
    return missing;
}

}  // namespace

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
        // symlink_status looks at the link itself, so a link to a folder ends here as well.
        opening.error = OutputFolderError::NotAFolder;
        return opening;
    }
    // Must be listed before the folders are created, since afterwards none is missing. Folders
    // that were already there are not handed over.
    const auto made_here = missing_folders(path);
    // The error code is not looked at here; made.valid() below decides whether the folder can be
    // used.
    fs::create_directories(path, ec);
    for (const auto& p : made_here) os::hand_to_requesting_user(path_to_utf8(p));
    recover::RecoveryFolder made(folder, std::move(token));
    if (!made.valid()) {
        opening.error = OutputFolderError::CannotCreate;
        return opening;
    }
    opening.folder.emplace(std::move(made));
    return opening;
}

}  // namespace tarnvik::operations
