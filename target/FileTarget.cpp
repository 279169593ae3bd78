/*
 * Opens one output file behind three checks run in order in the constructor, each of which records
 * its reason and returns early. Callers therefore test is_open() before writing, since a refused
 * target is still a constructed object. Data then passes through write() in sequence, and finish()
 * syncs, closes and fixes the final verdict. A failed write is remembered and decides that verdict
 * too.
 */
#include "target/FileTarget.h"

#include "common/EventLog.h"
#include "target/TargetPathValidation.h"

namespace tarnvik::target {

namespace {
constexpr const char* kComponent = "FileTarget";
}

FileTarget::FileTarget(std::string target_path, safety::ConfirmationToken token, WriteMode mode)
    : target_path_(std::move(target_path)), token_(std::move(token)) {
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
    // Opens the resolved path that validation approved, not the string the caller gave; messages
    // keep the caller's form.
    auto opened = os::open_output_file(validation.resolved_path, mode == WriteMode::NoReplace
                                                                     ? os::OutputMode::CreateNew
                                                                     : os::OutputMode::CreateOrTruncate);
    if (opened.error == os::OutputOpenError::Exists) {
        // Not a failure of the caller's choice of name: the caller moves on to another.
        existed_ = true;
        error_code_ = FileTargetError::NameTaken;
        error_ = exists_message(target_path_);
        return;
    }
    if (!opened.file) {
        error_code_ = FileTargetError::OpenFailed;
        error_ = "Failed to open target file: " + target_path_;
        log_event(Error, kComponent, error_);
        return;
    }
    file_ = std::move(opened.file);
    open_ = true;
}

FileTarget::~FileTarget() {
    // The result is dropped here, so a caller that must know whether the data was stored calls
    // finish() itself.
    if (file_) finish();
}

bool FileTarget::write(const std::uint8_t* bytes, std::size_t n) {
    if (!open_) {
        // After finish() this replaces the error text; on a target that never opened, the
        // constructor's reason is kept.
        if (finished_) fail_write();
        return false;
    }
    // Testing the flag first keeps later chunks out of the file once one has failed, so no gap is
    // followed by more data.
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
    // Never opened: the constructor's error stays in place.
    if (!file_) return false;
    finished_ = true;
    open_ = false;
    // On the disk before it is reported written.
    const bool synced = write_failed_ || file_->sync();
    // Closed even when the sync failed, as the two results are combined only afterwards.
    const bool closed = file_->close();
    file_.reset();
    finish_ok_ = synced && closed && !write_failed_;
    if (!finish_ok_) fail_write();
    return finish_ok_;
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
    // For "/a.b/c" the name starts at 5 and the dot is at 2, so n 1 gives "/a.b/c_1"; "x.tar.gz"
    // becomes "x.tar_1.gz".
    std::size_t dot = path.rfind('.');
    // A dot that starts the name (".bashrc") or lies in a directory is no extension.
    if (dot == std::string::npos || dot <= name_start) dot = path.size();
    return path.substr(0, dot) + "_" + std::to_string(n) + path.substr(dot);
}

}  // namespace tarnvik::target
