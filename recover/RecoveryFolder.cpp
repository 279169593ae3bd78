#include "recover/RecoveryFolder.h"

#include <filesystem>
#include <system_error>

#include "common/Utf8Path.h"
#include "os/RequestingUser.h"
#include "output/FileTarget.h"
#include "output/TargetPathValidation.h"
#include "recover/SafeFileName.h"
#include "safety/ConfirmationToken.h"

namespace tarnvik::recover {
namespace {
namespace fs = std::filesystem;

// Bounds the search for a free name and the nesting of recreated folders.
constexpr unsigned kMaxNameAttempts = 10000;
constexpr int kMaxDepth = 512;

// The parent's path and the entry's own name, from the path the parser gave. The name is
// taken whole when the path ends in it, so a "/" inside a name makes no extra folder.
std::pair<std::string, std::string> split_path(const std::string& path, const std::string* name) {
    if (name && path.size() > name->size() && path.compare(path.size() - name->size(), name->size(), *name) == 0 &&
        path[path.size() - name->size() - 1] == '/')
        return {path.substr(0, path.size() - name->size() - 1), *name};
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

RecoveryFolder::RecoveryFolder(const std::string& root, safety::ConfirmationToken token) : token_(std::move(token)) {
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(utf8_path(root), ec), ec);
    if (!ec && fs::is_directory(resolved, ec)) root_ = path_to_utf8(resolved);
}

void RecoveryFolder::add_directories(const std::vector<scan::ScanEntry>& entries) {
    for (const auto& e : entries)
        if (e.directory) add_directory(e.path, e.name, e.times);
}

void RecoveryFolder::add_directory(const std::string& disk_path, const std::string& name,
                                   const scan::FileTimes& times) {
    if (!dir_names_.emplace(disk_path, name).second) return;
    const os::OutputTimes wanted{times.modified, times.accessed, times.created};
    if (wanted.any()) dir_times_.emplace(disk_path, wanted);
}

void RecoveryFolder::apply_folder_times() {
    for (const auto& [disk_path, made] : created_)
        if (const auto it = dir_times_.find(disk_path); it != dir_times_.end()) os::set_folder_times(made, it->second);
}

std::optional<std::string> RecoveryFolder::folder_for(const std::string& disk_path) { return folder_for(disk_path, 0); }

std::optional<std::string> RecoveryFolder::folder_for(const std::string& disk_path, int depth) {
    if (!valid()) return std::nullopt;
    if (disk_path.empty()) return root_;
    if (auto it = created_.find(disk_path); it != created_.end()) return it->second;
    if (depth > kMaxDepth) return std::nullopt;
    const auto known = dir_names_.find(disk_path);
    const auto [parent_path, name] = split_path(disk_path, known == dir_names_.end() ? nullptr : &known->second);
    const auto parent = folder_for(parent_path, depth + 1);
    if (!parent) return std::nullopt;
    const std::string safe = safe_file_name(name);
    for (unsigned n = 0; n < kMaxNameAttempts; ++n) {
        const fs::path candidate = utf8_path(*parent) / utf8_path(numbered_safe_name(safe, n));
        std::error_code ec;
        if (!safety::gate_admits(token_, path_to_utf8(candidate))) return std::nullopt;
        // A folder made here, or a real folder an earlier recovery left (merged into), is used;
        // a link, a file, or a folder this recovery gave to another disk path takes the next name.
        const auto made = path_to_utf8(candidate);
        const bool fresh = fs::create_directory(candidate, ec);
        if (ec && ec != std::errc::file_exists) return std::nullopt;
        if (fresh) os::hand_to_requesting_user(made);
        if (fresh || (fs::is_directory(fs::symlink_status(candidate, ec)) && !claimed_.count(made))) {
            created_.emplace(disk_path, made);
            claimed_.insert(made);
            return made;
        }
    }
    return std::nullopt;
}

PlacedFile RecoveryFolder::recover(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                   const ProgressCallback& progress, const StopRequest& stop) {
    const auto [parent_path, name] = split_path(entry.path, &entry.name);
    const auto folder = folder_for(parent_path);
    if (!folder) {
        PlacedFile placed;
        placed.result.expected_bytes = entry.size;
        placed.result.code = RecoverCode::FolderFailed;
        placed.result.message = "Cannot create the folder for " + parent_path;
        return placed;
    }
    return recover_into(source, entry, *folder, safe_file_name(entry.name.empty() ? name : entry.name), progress, stop);
}

PlacedFile RecoveryFolder::recover_as(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& name,
                                      const ProgressCallback& progress, const StopRequest& stop) {
    PlacedFile placed;
    placed.result.expected_bytes = entry.size;
    if (!valid()) {
        placed.result.code = RecoverCode::FolderFailed;
        placed.result.message = "Cannot use the output folder";
        return placed;
    }
    return recover_into(source, entry, root_, safe_file_name(name), progress, stop);
}

PlacedFile RecoveryFolder::recover_into(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                        const std::string& folder, const std::string& safe_name,
                                        const ProgressCallback& progress, const StopRequest& stop) {
    PlacedFile placed;
    placed.result.expected_bytes = entry.size;
    for (unsigned n = 0; n < kMaxNameAttempts; ++n) {
        const std::string candidate = path_to_utf8(utf8_path(folder) / utf8_path(numbered_safe_name(safe_name, n)));
        std::error_code ec;
        if (fs::exists(fs::symlink_status(utf8_path(candidate), ec))) continue;
        // The folders were made by this object; the containment is checked all the same.
        const auto inside = target::validate_target_path(candidate, root_);
        if (!inside.ok) {
            placed.result.code = RecoverCode::InvalidTarget;
            placed.result.message = "Target path rejected: " + inside.error;
            return placed;
        }
        auto result = reconstruct_file(source, entry, candidate, token_, progress, target::WriteMode::NoReplace, stop);
        // Taken since the check (at the latest when the finished file was to take the name):
        // the next name.
        if (result.code == RecoverCode::NameTaken) continue;
        placed.result = std::move(result);
        placed.path = candidate;
        return placed;
    }
    placed.result.code = RecoverCode::NoFreeName;
    placed.result.message = "No free name for " + safe_name;
    return placed;
}

}  // namespace tarnvik::recover
