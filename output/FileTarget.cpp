#include "output/FileTarget.h"

#include <filesystem>
#include <system_error>

#include "common/EventLog.h"
#include "common/Utf8Path.h"
#include "os/DurableFile.h"
#include "output/TargetPathValidation.h"

namespace tarnvik::target {

namespace {
namespace fs = std::filesystem;

constexpr const char* kComponent = "FileTarget";
// Temporary names tried in one folder before the open gives up.
constexpr unsigned kMaxTemporaryNames = 1000;
}  // namespace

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
    // The name is looked at without following a link: only a regular file may be replaced, and
    // with NoReplace nothing at all.
    std::error_code ec;
    const auto at_name = fs::symlink_status(utf8_path(validation.resolved_path), ec);
    if (fs::exists(at_name) && mode == WriteMode::NoReplace) {
        // Not a failure of the caller's choice of name: the caller moves on to another.
        existed_ = true;
        error_code_ = FileTargetError::NameTaken;
        error_ = exists_message(target_path_);
        return;
    }
    if ((fs::exists(at_name) && !fs::is_regular_file(at_name)) || !open_temporary(validation.resolved_path)) {
        error_code_ = FileTargetError::OpenFailed;
        error_ = "Failed to open target file: " + target_path_;
        log_event(Error, kComponent, error_);
        return;
    }
    final_path_ = validation.resolved_path;
    open_ = true;
}

FileTarget::~FileTarget() {
    if (file_) finish();
}

bool FileTarget::open_temporary(const std::string& resolved_path) {
    const fs::path folder = utf8_path(resolved_path).parent_path();
    // A short name of its own rather than one made from the target's, which may already be as
    // long as a name can be; a name another writer holds (or left behind) is passed over.
    for (unsigned n = 0; n < kMaxTemporaryNames; ++n) {
        const std::string candidate = path_to_utf8(folder / utf8_path(".tarnvik-" + std::to_string(n) + ".part"));
        auto opened = os::open_output_file(candidate, os::OutputMode::CreateNew);
        if (opened.error == os::OutputOpenError::Exists) continue;
        if (!opened.file) return false;
        file_ = std::move(opened.file);
        temp_path_ = candidate;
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
        fail_write();
        return false;
    }
    bytes_written_ += n;
    return true;
}

bool FileTarget::finish() {
    if (finished_) return finish_ok_;
    if (!file_) return false;
    finished_ = true;
    open_ = false;
    if (!write_failed_) file_->set_times(times_);
    // On the disk before it takes its name, and before it is reported written.
    const bool synced = write_failed_ || file_->sync();
    const bool closed = file_->close();
    file_.reset();
    finish_ok_ = synced && closed && !write_failed_;
    if (!finish_ok_) fail_write();
    else finish_ok_ = give_name();
    if (!finish_ok_) remove_temporary();
    return finish_ok_;
}

void FileTarget::abandon() {
    if (finished_ || !file_) return;
    finished_ = true;
    open_ = false;
    file_->close();
    file_.reset();
    remove_temporary();
}

bool FileTarget::give_name() {
    if (mode_ == WriteMode::CreateOrTruncate) {
        if (os::replace_file_durably(temp_path_, final_path_)) return true;
        fail_write();
        return false;
    }
    switch (os::rename_file_no_replace(temp_path_, final_path_)) {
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

void FileTarget::remove_temporary() {
    std::error_code ec;
    fs::remove(utf8_path(temp_path_), ec);
}

void FileTarget::fail_write() {
    error_code_ = FileTargetError::WriteFailed;
    error_ = "Write to target file failed: " + target_path_;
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
