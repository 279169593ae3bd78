/*
 * Maps paths of the scanned disk to folders and files below one output folder and writes each
 * entry under the first name that is free or already holds its bytes. recover() and its variants
 * find the folder through made_for(), which creates missing parents recursively, and then meet in
 * recover_into(), which picks the name and writes. Unbatched files are settled before the call
 * returns; batched ones are handed to batch_, whose callback settles them later. The sets
 * claimed_, written_ and batched_ tell this run's own names from those it found on the disk.
 * Folder names should be learned before the first recovery, and folder times applied after the
 * last flush.
 */
#include "recover/RecoveryFolder.h"

#include "common/Utf8Path.h"
#include "dal/ReadOrZero.h"
#include "output/FileTarget.h"
#include "output/TargetPathValidation.h"
#include "recover/SafeFileName.h"
#include "safety/ConfirmationToken.h"

namespace tarnvik::recover {
namespace {

// Bounds the search for a free name and the nesting of recreated folders.
constexpr unsigned kMaxNameAttempts = 10000;
constexpr int kMaxDepth = 512;
constexpr std::size_t kOpenFolders = 64;
constexpr std::uint64_t kLargestRead = 1024 * 1024;

// The parent's path and the entry's own name, from the path the parser gave. The name is
// taken whole when the path ends in it, so a "/" inside a name makes no extra folder.
std::pair<std::string, std::string> split_path(const std::string& path, const std::string* name) {
    // With the name "b/c" the path "a/b/c" splits into "a" and "b/c", where the last slash alone
    // would give "a/b" and "c". The size test comes first because the index of the separator would
    // wrap below zero for a path no longer than the name.
    if (name && path.size() > name->size() && path.compare(path.size() - name->size(), name->size(), *name) == 0 &&
        path[path.size() - name->size() - 1] == '/')
        return {path.substr(0, path.size() - name->size() - 1), *name};
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string joined(const std::string& folder, const std::string& name) {
    return path_to_utf8(utf8_path(folder) / utf8_path(name));
}

// A name from the disk that looks like one of our temporary files would be taken for one.
std::string not_temporary(std::string safe) { return target::is_temporary_name(safe) ? "_" + safe : safe; }

}  // namespace

// A failed check or open leaves root_dir_ null, which is what valid() tests; the entry points then
// report failure instead of using the folder.
RecoveryFolder::RecoveryFolder(const std::string& root, safety::ConfirmationToken token) : token_(std::move(token)) {
    // The folders above it are resolved once; the folder itself must not be a link.
    const auto checked = target::validate_target_path(root);
    if (!checked.ok) return;
    auto opened = os::open_output_directory(checked.resolved_path);
    if (!opened.directory) return;
    root_.path = checked.resolved_path;
    root_dir_ = std::move(opened.directory);
    clear_leftovers(*root_dir_);
}

// A name counts only until its folder is made, since made_for() looks in created_ before
// dir_names_. A folder whose name was never learned is named by what follows the last slash of its
// path.
void RecoveryFolder::add_directories(const std::vector<scan::ScanEntry>& entries) {
    for (const auto& e : entries)
        if (e.directory) add_directory(e.path, e.name, e.times);
}

void RecoveryFolder::add_directory(const std::string& disk_path, const std::string& name,
                                   const scan::FileTimes& times) {
    // Returning here for a known path also keeps the times of the first entry, so name and times
    // come from the same one.
    if (!dir_names_.emplace(disk_path, name).second) return;
    const os::OutputTimes wanted{times.modified, times.accessed, times.created};
    if (wanted.any()) dir_times_.emplace(disk_path, wanted);
}

// Batched files take their names at the flush, which changes their folder's times again, so
// flush() has to come before this. The root is not in created_ and keeps its own times; a folder
// that can no longer be opened is skipped.
void RecoveryFolder::apply_folder_times() {
    for (const auto& [disk_path, made] : created_)
        if (const auto it = dir_times_.find(disk_path); it != dir_times_.end())
            if (const auto dir = handle_of(made)) dir->set_own_times(it->second);
}

std::optional<std::string> RecoveryFolder::folder_for(const std::string& disk_path) {
    const Made* made = made_for(disk_path, 0);
    if (!made) return std::nullopt;
    return made->path;
}

// Null when a folder on the way down can no longer be opened, so callers check it. The result is
// shared: a handle dropped from open_ stays open for as long as a caller holds it.
std::shared_ptr<os::IOutputDirectory> RecoveryFolder::handle_of(const Made& made) {
    if (made.names.empty()) return root_dir_;
    for (auto it = open_.begin(); it != open_.end(); ++it)
        if (it->first == made.path) {
            // Moves the entry to the front, so that keep_open() drops the folder unused for
            // longest from the back.
            open_.splice(open_.begin(), open_, it);
            return open_.front().second;
        }
    // Walked down again from the root, one folder at a time, never following a link.
    std::shared_ptr<os::IOutputDirectory> dir = root_dir_;
    for (const auto& name : made.names) {
        dir = dir->open_folder(name, false, nullptr);
        if (!dir) return nullptr;
    }
    keep_open(made.path, dir);
    return dir;
}

void RecoveryFolder::keep_open(const std::string& path, std::shared_ptr<os::IOutputDirectory> dir) {
    open_.emplace_front(path, std::move(dir));
    if (open_.size() > kOpenFolders) open_.pop_back();
}

void RecoveryFolder::clear_leftovers(os::IOutputDirectory& dir) {
    for (const auto& name : dir.names())
        if (target::is_temporary_name(name)) dir.remove_if_abandoned(name);
}

// Finds or creates the output folder for a disk path, parents first. Success alone is stored in
// created_, so a failed path is tried afresh next time, while parents made on the way stay. The
// returned pointer remains good as more folders are added, because inserting into a std::map does
// not move its elements.
const RecoveryFolder::Made* RecoveryFolder::made_for(const std::string& disk_path, int depth) {
    if (!valid()) return nullptr;
    if (disk_path.empty()) return &root_;
    if (auto it = created_.find(disk_path); it != created_.end()) return &it->second;
    // Limits the recursion, not the tree: depth counts the steps up from the path asked for and
    // stops at the first folder already made. With nothing made yet, 513 components pass and 514
    // are refused.
    if (depth > kMaxDepth) return nullptr;
    const auto known = dir_names_.find(disk_path);
    const auto [parent_path, name] = split_path(disk_path, known == dir_names_.end() ? nullptr : &known->second);
    const Made* parent = made_for(parent_path, depth + 1);
    if (!parent) return nullptr;
    const auto parent_dir = handle_of(*parent);
    if (!parent_dir) return nullptr;
    const std::string safe = not_temporary(safe_file_name(name));
    for (unsigned n = 0; n < kMaxNameAttempts; ++n) {
        const std::string child = numbered_safe_name(safe, n);
        const std::string path = joined(parent->path, child);
        // A refusal ends the search instead of trying the next number.
        if (!safety::gate_admits(token_, path)) return nullptr;
        // A folder made here, or a real folder an earlier recovery left (merged into), is used;
        // a link, a file, or a folder this recovery gave to another disk path takes the next name.
        bool fresh = false;
        auto dir = parent_dir->open_folder(child, true, &fresh);
        if (!dir) {
            if (parent_dir->entry(child).kind == os::EntryKind::Missing) return nullptr;  // cannot be made
            continue;
        }
        // Two disk folders can end up with the same output name, for instance after their names
        // were made safe. The second then finds a folder that is not fresh but claimed, and takes
        // the next number rather than mixing both contents.
        if (!fresh && claimed_.count(path)) continue;
        // A fresh folder has nothing to clear. For a merged one this runs once, before this run
        // writes any file into it.
        if (!fresh) clear_leftovers(*dir);
        Made made{path, parent->names};
        made.names.push_back(child);
        claimed_.insert(path);
        keep_open(path, std::move(dir));
        return &created_.emplace(disk_path, std::move(made)).first->second;
    }
    return nullptr;
}

PlacedFile RecoveryFolder::recover(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                   const ProgressCallback& progress, const StopRequest& stop) {
    PlacedFile out;
    // The callback may refer to the local out because an unbatched recovery calls delivered
    // exactly once before it returns.
    recover_entry(source, entry, progress, stop, false, [&out](PlacedFile placed) { out = std::move(placed); });
    return out;
}

PlacedFile RecoveryFolder::recover_as(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& name,
                                      const ProgressCallback& progress, const StopRequest& stop) {
    PlacedFile out;
    recover_entry_as(source, entry, name, progress, stop, false,
                     [&out](PlacedFile placed) { out = std::move(placed); });
    return out;
}

// The callback may run during a later call or in the destructor, so whatever it captures has to
// live until the batch is flushed.
void RecoveryFolder::recover_batched(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                     const Delivered& delivered, const ProgressCallback& progress,
                                     const StopRequest& stop) {
    recover_entry(source, entry, progress, stop, true, delivered);
}

void RecoveryFolder::recover_as_batched(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                        const std::string& name, const Delivered& delivered,
                                        const ProgressCallback& progress, const StopRequest& stop) {
    recover_entry_as(source, entry, name, progress, stop, true, delivered);
}

void RecoveryFolder::flush() { batch_->flush(); }
void RecoveryFolder::flush_if_due() { batch_->flush_if_due(); }

void RecoveryFolder::recover_entry(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                   const ProgressCallback& progress, const StopRequest& stop, bool batched,
                                   const Delivered& delivered) {
    // Passing the entry's name keeps a slash inside it from being read as a folder. The name split
    // off here serves only when the entry has none.
    const auto [parent_path, name] = split_path(entry.path, &entry.name);
    const Made* folder = made_for(parent_path, 0);
    if (!folder) {
        PlacedFile placed;
        placed.result.expected_bytes = entry.size;
        placed.result.code = RecoverCode::FolderFailed;
        placed.result.message = "Cannot create the folder for " + parent_path;
        delivered(std::move(placed));
        return;
    }
    recover_into(source, entry, *folder, not_temporary(safe_file_name(entry.name.empty() ? name : entry.name)),
                 progress, stop, batched, delivered);
}

void RecoveryFolder::recover_entry_as(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& name,
                                      const ProgressCallback& progress, const StopRequest& stop, bool batched,
                                      const Delivered& delivered) {
    // Checked here because root_ is passed on directly, without made_for(), which makes this check
    // for the other entries.
    if (!valid()) {
        PlacedFile placed;
        placed.result.expected_bytes = entry.size;
        placed.result.code = RecoverCode::FolderFailed;
        placed.result.message = "Cannot use the output folder";
        delivered(std::move(placed));
        return;
    }
    recover_into(source, entry, root_, not_temporary(safe_file_name(name)), progress, stop, batched, delivered);
}

// Compares the size, not the content, and looks at the unnumbered name alone: a file that was
// placed under a numbered name is not found.
bool RecoveryFolder::has_file(const std::string& name, std::uint64_t size) {
    if (!valid()) return false;
    const auto info = root_dir_->entry(not_temporary(safe_file_name(name)));
    return info.kind == os::EntryKind::File && info.size == size;
}

dal::ReadPacer& RecoveryFolder::pacer_for(dal::IBlockSource& source) {
    const std::uint32_t sector = dal::alignment_of(source);
    // Kept from file to file so that the measured rate carries over, and rebuilt when the sector
    // size changes. Rebuilding destroys the old pacer, so the reference should not be held beyond
    // the current file.
    if (!pacer_ || pacer_sector_ != sector) {
        pacer_ = std::make_unique<dal::ReadPacer>(sector, kLargestRead);
        pacer_sector_ = sector;
    }
    return *pacer_;
}

void RecoveryFolder::recover_into(dal::IBlockSource& source, const scan::ScanEntry& entry, const Made& folder,
                                  const std::string& safe_name, const ProgressCallback& progress,
                                  const StopRequest& stop, bool batched, const Delivered& delivered) {
    PlacedFile placed;
    placed.result.expected_bytes = entry.size;
    const auto dir = handle_of(folder);
    if (!dir) {
        placed.result.code = RecoverCode::FolderFailed;
        placed.result.message = "Cannot open the folder " + folder.path;
        delivered(std::move(placed));
        return;
    }
    ReconstructOptions options;
    // The look at the name below is only a first filter; this mode is what keeps a file that
    // appears after the look from being replaced.
    options.mode = target::WriteMode::NoReplace;
    options.stop = stop;
    options.partial = partial_;
    options.pacer = &pacer_for(source);
    // Each pass settles one candidate. If "a.txt" is promised to a batched file and "a_1.txt"
    // holds other bytes, both are passed over and a missing "a_2.txt" is written.
    for (unsigned n = 0; n < kMaxNameAttempts; ++n) {
        const std::string name = numbered_safe_name(safe_name, n);
        const std::string candidate = joined(folder.path, name);
        // A batched file takes its name only when its batch is flushed; until then the name is its.
        if (batched_.count(candidate)) continue;
        const auto there = dir->entry(name);
        // Files this run wrote are not compared: two entries with the same name and content are
        // two files of the disk, and the second gets its own numbered copy. They fall through to
        // the test for Missing and are skipped there.
        if (there.kind == os::EntryKind::File && !written_.count(candidate)) {
            // An earlier run may have recovered this very file: then it is not written again.
            auto existing = dir->open_for_reading(name);
            if (!existing) continue;
            auto same = compare_with_file(source, entry, *existing, options);
            // Only a difference moves on to the next name. A stop or a lost source also ends the
            // search, and is delivered with the path of the file being compared.
            if (same.code == RecoverCode::NameTaken) continue;
            placed.result = std::move(same);
            placed.path = candidate;
            delivered(std::move(placed));
            return;
        }
        // Folders, links and this run's own files end up here and are passed over.
        if (there.kind != os::EntryKind::Missing) continue;
        if (!batched) {
            auto result = reconstruct_file_in(source, entry, *dir, name, token_, progress, options);
            // Taken since the look (at the latest when the finished file was to take the name):
            // the next name.
            if (result.code == RecoverCode::NameTaken) continue;
            // Other outcomes leave no file under the name, so it is not recorded as written.
            if (result.status() == safety::OperationStatus::Success ||
                result.status() == safety::OperationStatus::PartlyUnreadable)
                written_.insert(candidate);
            placed.result = std::move(result);
            placed.path = candidate;
            delivered(std::move(placed));
            return;
        }
        auto written = write_file_in(source, entry, *dir, name, token_, progress, options);
        if (written.result.code == RecoverCode::NameTaken) continue;
        placed.path = candidate;
        // No file means the result is already final, so it is delivered now instead of through the
        // batch.
        if (!written.file) {
            placed.result = std::move(written.result);
            delivered(std::move(placed));
            return;
        }
        // Reserved before add(), so that the callback finds the name to erase whenever it runs,
        // and later entries pass over it although the disk still shows it as missing.
        batched_.insert(candidate);
        placed.result = std::move(written.result);
        // The callback owns its copies of the outcome, the folder path and delivered, since the
        // arguments of this call may be gone by then. It still uses this object through the
        // captured pointer.
        batch_->add(std::move(written.file), dir,
                    [this, placed = std::move(placed), folder_path = folder.path, delivered](target::FileTarget& file,
                                                                                             bool finished) mutable {
                        // Has to come first: placed.path still holds the reserved name here and is
                        // overwritten next.
                        batched_.erase(placed.path);
                        // The name it took, which another program may have made it number.
                        placed.path = joined(folder_path, file.name());
                        apply_finish(placed.result, file, finished);
                        // Records the name the file really took, which may differ from the
                        // reserved one, so that later entries do not compare themselves with it.
                        if (finished) written_.insert(placed.path);
                        delivered(std::move(placed));
                    });
        return;
    }
    // Reached after 10000 taken names. The path stays empty, as it is set only for a name that
    // gave an outcome.
    placed.result.code = RecoverCode::NoFreeName;
    placed.result.message = "No free name for " + safe_name;
    delivered(std::move(placed));
}

}  // namespace tarnvik::recover
