#include "output/FileTarget.h"

#include <atomic>
#include <chrono>
#include <limits>

#include "common/EventLog.h"
#include "common/Utf8Path.h"
#include "output/TargetPathValidation.h"

namespace tarnvik::target {

namespace {

constexpr const char* kComponent = "FileTarget";
// Temporary names tried in one folder before the open gives up.
constexpr unsigned kMaxTemporaryNames = 1000;
constexpr const char* kTemporaryPrefix = ".tarnvik-";
constexpr const char* kTemporarySuffix = ".part";
constexpr unsigned kMaxIncompleteNames = 1000;

std::string joined(const std::string& folder, const std::string& name) {
    return path_to_utf8(utf8_path(folder) / utf8_path(name));
}

}  // namespace

std::string incomplete_name(const std::string& name) { return name + ".incomplete"; }

bool is_temporary_name(const std::string& name) {
    const std::string prefix = kTemporaryPrefix, suffix = kTemporarySuffix;
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

FileTarget::FileTarget(std::string target_path, safety::ConfirmationToken token, WriteMode mode)
    : target_path_(std::move(target_path)), token_(std::move(token)), mode_(mode) {
    if (!safety::gate_admits(token_, target_path_)) {
        error_code_ = FileTargetError::Denied;
        error_ = "Safety Gate: no valid confirmation token; write denied.";
        log_event(Security, kComponent, error_ + " path=" + target_path_);
        return;
    }
    const auto validation = validate_target_path(target_path_);
    if (!validation.ok) {
        error_code_ = FileTargetError::InvalidTarget;
        error_ = "Target path rejected: " + validation.error;
        log_event(Security, kComponent, error_);
        return;
    }
    // The folder is opened once; the file is made in it and never looked up by path again.
    const auto resolved = utf8_path(validation.resolved_path);
    auto opened = os::open_output_directory(path_to_utf8(resolved.parent_path()));
    if (!opened.directory) {
        error_code_ = FileTargetError::OpenFailed;
        error_ = "Failed to open target file: " + target_path_;
        log_event(Error, kComponent, error_);
        return;
    }
    own_folder_ = std::move(opened.directory);
    open_in(*own_folder_, path_to_utf8(resolved.filename()));
}

FileTarget::FileTarget(os::IOutputDirectory& folder, const std::string& name, safety::ConfirmationToken token,
                       WriteMode mode)
    : target_path_(joined(folder.path(), name)), token_(std::move(token)), mode_(mode) {
    if (!safety::gate_admits(token_, target_path_)) {
        error_code_ = FileTargetError::Denied;
        error_ = "Safety Gate: no valid confirmation token; write denied.";
        log_event(Security, kComponent, error_ + " path=" + target_path_);
        return;
    }
    if (!os::is_plain_name(name) || is_reserved_device_name(name)) {
        error_code_ = FileTargetError::InvalidTarget;
        error_ = "Target path rejected: not a plain file name: " + target_path_;
        log_event(Security, kComponent, error_);
        return;
    }
    open_in(folder, name);
}

void FileTarget::open_in(os::IOutputDirectory& folder, const std::string& name) {
    folder_ = &folder;
    name_ = name;
    // The name is looked at without following a link: only a regular file may be replaced, and
    // with NoReplace nothing at all.
    const auto at_name = folder.entry(name);
    if (at_name.kind != os::EntryKind::Missing && mode_ == WriteMode::NoReplace) {
        // Not a failure of the caller's choice of name: the caller moves on to another.
        existed_ = true;
        error_code_ = FileTargetError::NameTaken;
        error_ = exists_message(target_path_);
        return;
    }
    const bool other = at_name.kind == os::EntryKind::Folder || at_name.kind == os::EntryKind::Other;
    if (other || !os::is_plain_name(name) || !open_temporary()) {
        error_code_ = FileTargetError::OpenFailed;
        error_ = "Failed to open target file: " + target_path_;
        log_event(Error, kComponent, error_);
        return;
    }
    open_ = true;
}

std::uint64_t FileTarget::free_bytes() const {
    return folder_ ? folder_->free_bytes() : std::numeric_limits<std::uint64_t>::max();
}

FileTarget::~FileTarget() {
    if (file_) finish();
}

bool FileTarget::open_temporary() {
    // A short name of its own rather than one made from the target's, which may already be as
    // long as a name can be; a name another writer holds (or left behind) is passed over.
    // Numbered from where the last one left off (in this process; from the clock across
    // processes), not from 0: a batch of files waiting to be flushed holds hundreds of names in
    // one folder, and trying each of them for every new file would cost more than the file.
    static std::atomic<std::uint64_t> next{
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000000)};
    for (unsigned tries = 0; tries < kMaxTemporaryNames; ++tries) {
        const std::string candidate = kTemporaryPrefix + std::to_string(next.fetch_add(1)) + kTemporarySuffix;
        auto opened = folder_->open_file(candidate, os::OutputMode::CreateNew);
        if (opened.error == os::OutputOpenError::Exists) continue;
        if (!opened.file) return false;
        file_ = std::move(opened.file);
        temp_name_ = candidate;
        return true;
    }
    return false;
}

bool FileTarget::write(const std::uint8_t* bytes, std::size_t n) {
    if (!open_) {
        if (finished_) fail_write();
        return false;
    }
    if (write_failed_ || !file_->write(bytes, n)) {
        write_failed_ = true;
        if (os_error_ == 0) os_error_ = file_->last_error();
        fail_write();
        return false;
    }
    bytes_written_ += n;
    return true;
}

bool FileTarget::sync_file() {
    finished_ = true;
    open_ = false;
    // On the disk before it takes a name, and before it is reported written.
    const bool synced = write_failed_ || file_->sync();
    if (os_error_ == 0) os_error_ = file_->last_error();
    return synced && !write_failed_;
}

bool FileTarget::close_file() {
    const bool closed = file_->close();
    if (os_error_ == 0) os_error_ = file_->last_error();
    file_.reset();
    return closed;
}

// The file stays open, its lock held, until it has its name: a cleanup of leftovers (another
// recovery into the same folder) never takes it for one of an interrupted run.
bool FileTarget::finish() {
    if (finished_) return finish_ok_;
    if (!file_) return false;
    // The recovered file's own times, after its last byte is written.
    if (!write_failed_) file_->set_times(times_);
    const bool synced = sync_file();
    const bool named = synced && give_name(true);
    const bool closed = close_file();
    finish_ok_ = named && closed;
    if (finish_ok_) return true;
    if (named) folder_->remove(name_);  // closing failed: never left under the final name
    else remove_temporary();
    if (!synced || named) fail_write();
    return false;
}

bool FileTarget::complete() {
    if (!open_) return false;
    open_ = false;
    if (write_failed_) return false;
    file_->set_times(times_);
    // Written to the disk from now on, while the next files are written: the sync in
    // name_synced() then mostly waits for what is already under way.
    file_->start_write_back(0, bytes_written_);
    return true;
}

bool FileTarget::name_synced() {
    if (finished_ || !file_ || write_failed_) return false;
    named_ = sync_file() && give_name(false);
    return named_;
}

bool FileTarget::close_named() {
    if (!file_ || !named_) return false;
    const bool closed = close_file();
    finish_ok_ = closed;
    if (!closed) {
        folder_->remove(name_);  // never left under its name when it may not be whole
        fail_write();
    }
    return finish_ok_;
}

void FileTarget::fail_flush(std::uint32_t os_error) {
    if (!file_) return;
    finished_ = true;
    open_ = false;
    finish_ok_ = false;
    if (named_) folder_->remove(name_);
    else remove_temporary();
    close_file();
    if (os_error_ == 0) os_error_ = os_error;
    fail_write();
}

void FileTarget::abandon() {
    if (finished_ || !file_) return;
    finished_ = true;
    open_ = false;
    remove_temporary();
    close_file();
}

std::string FileTarget::keep_incomplete() {
    if (finished_ || !file_) return {};
    // What reached the file is kept even when the last write or the sync failed.
    sync_file();
    const std::string base = incomplete_name(name_);
    std::string kept;
    for (unsigned n = 0; n < kMaxIncompleteNames && kept.empty(); ++n) {
        const std::string candidate = numbered_name(base, n);
        const auto outcome = folder_->rename(temp_name_, candidate, false);
        if (outcome == os::RenameOutcome::Renamed) kept = candidate;
        else if (outcome == os::RenameOutcome::Failed) break;
    }
    if (kept.empty()) remove_temporary();
    close_file();
    return kept;
}

bool FileTarget::give_name(bool durable) {
    const bool replace = mode_ == WriteMode::CreateOrTruncate;
    if (durable) {
        switch (folder_->rename(temp_name_, name_, replace)) {
        case os::RenameOutcome::Renamed: return true;
        case os::RenameOutcome::Exists:
            existed_ = true;
            error_code_ = FileTargetError::NameTaken;
            error_ = exists_message(target_path_);
            return false;
        case os::RenameOutcome::Failed: break;
        }
        fail_write();
        return false;
    }
    // In a batch the name was looked at when the file was opened, a while ago: one another
    // program took since is passed over for the next numbered one.
    for (unsigned n = 0; n < kMaxIncompleteNames; ++n) {
        const std::string name = numbered_name(name_, n);
        const auto outcome = folder_->rename_deferred(temp_name_, name, replace);
        if (outcome == os::RenameOutcome::Failed) break;
        if (outcome == os::RenameOutcome::Exists) continue;
        if (n > 0) {
            name_ = name;
            target_path_ = path_to_utf8(utf8_path(target_path_).parent_path() / utf8_path(name));
        }
        return true;
    }
    fail_write();
    return false;
}

void FileTarget::remove_temporary() {
    if (folder_ && !temp_name_.empty()) folder_->remove(temp_name_);
}

void FileTarget::fail_write() {
    error_code_ = FileTargetError::WriteFailed;
    error_ = "Write to target file failed: " + target_path_;
    if (os_error_ != 0) error_ += " (" + os::error_text(os_error_) + ")";
}

std::string FileTarget::exists_message(const std::string& target_path) {
    return "Target file already exists: " + target_path;
}

std::string numbered_name(const std::string& path, unsigned n) {
    if (n == 0) return path;
    std::size_t name_start = path.find_last_of("/\\");
    name_start = name_start == std::string::npos ? 0 : name_start + 1;
    std::size_t dot = path.rfind('.');
    // A dot that starts the name (".bashrc") or lies in a directory is no extension.
    if (dot == std::string::npos || dot <= name_start) dot = path.size();
    return path.substr(0, dot) + "_" + std::to_string(n) + path.substr(dot);
}

}  // namespace tarnvik::target
