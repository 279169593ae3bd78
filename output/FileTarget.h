// The only way recovered file data reaches the disk: the safety gate, the target path
// validation, then a file created in its folder, opened once, so that nothing but a regular
// file in that folder can be written. The data goes to a temporary file in the same folder,
// which takes the target's name only once it is complete and on the disk: whatever stops a
// recovery (a crash, a full disk, the user), a file under the target's name is always whole.
// A file that fails after its bytes were written is removed, or kept under the target's name
// with ".incomplete" added when the caller asks for that. Every refusal is logged under the
// component "FileTarget".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "os/IOutputFile.h"
#include "os/OutputDirectory.h"
#include "safety/ConfirmationToken.h"

namespace tarnvik::target {

enum class WriteMode {
    CreateOrTruncate,  // an existing regular file at the path is replaced when the new one is complete
    NoReplace,         // an existing entry at the path is never touched; the open (or, when the name
                       // was taken meanwhile, the finish) fails instead
};

// Why a FileTarget did not open, or stopped writing.
enum class FileTargetError {
    None,
    Denied,         // the safety gate refused the token
    InvalidTarget,  // the target path validation refused the path, or the name is not one name
    NameTaken,      // NoReplace only: something already has the name
    OpenFailed,     // the file could not be created or opened
    WriteFailed,    // a write or the close failed
};

// The name a failed file is kept under: "photo.jpg" -> "photo.jpg.incomplete".
std::string incomplete_name(const std::string& name);
// True for the names of the temporary files a FileTarget writes to until it finishes.
bool is_temporary_name(const std::string& name);

class FileTarget {
public:
    // target_path is validated, and its folder opened, once.
    FileTarget(std::string target_path, safety::ConfirmationToken token, WriteMode mode = WriteMode::CreateOrTruncate);
    // name (one component, already made safe) in folder, which must outlive the target; the gate
    // is asked for the folder's path joined with name.
    FileTarget(os::IOutputDirectory& folder, const std::string& name, safety::ConfirmationToken token,
               WriteMode mode = WriteMode::NoReplace);
    ~FileTarget();  // finishes the file when still open (it takes its name when complete)
    FileTarget(const FileTarget&) = delete;
    FileTarget& operator=(const FileTarget&) = delete;

    bool is_open() const { return open_; }
    const std::string& error() const { return error_; }
    FileTargetError error_code() const { return error_code_; }
    // NoReplace only: the open or the finish failed because the name was taken.
    bool target_existed() const { return existed_; }
    std::uint64_t bytes_written() const { return bytes_written_; }
    // The platform's error code of a failed write or sync (ENOSPC: the disk is full); 0 when none.
    std::uint32_t os_error() const { return os_error_; }
    // Free bytes on the file system the file is written to; the largest value when unknown.
    std::uint64_t free_bytes() const;

    // The times finish() gives the file after its last byte is written (best effort: a target
    // that refuses them still gets its bytes).
    void set_times(const os::OutputTimes& times) { times_ = times; }

    // False when not open or when the write failed; a failure sticks.
    bool write(const std::uint8_t* bytes, std::size_t n);
    // Closes the file and gives it the target's name. True only when every write, the close and
    // the rename succeeded, i.e. the file at the target path holds bytes_written() bytes;
    // otherwise nothing was written there (the temporary file is removed) and the error says
    // why: the write failure text, or NameTaken when NoReplace found the name taken by then.
    bool finish();
    // Closes the file and removes it without giving it the target's name: the write was
    // abandoned (cancelled) and nothing of it stays. finish() then returns false.
    void abandon();

    // finish() in steps, for a FlushBatch that finishes many files with one flush per folder.
    // 1. complete(): the last byte is written; the times are set and the write-back to the disk
    //    started, the file stays open and locked. False when a write failed.
    bool complete();
    // 2. name_synced(): the file forced to the disk, then given its name, the rename not yet
    //    durable (the folder's sync() makes it so). With NoReplace a name taken meanwhile makes
    //    the file take the next free numbered one ("_1", ...). False on any failure.
    bool name_synced();
    // 3. close_named(): closes the named file; finish() then returns true. A close that fails
    //    takes the name away again.
    bool close_named();
    // Instead of 2 or 3, when the flush of the file's batch failed with os_error: the file is
    // removed (from under its name when it had one) and fails with the write failure text.
    void fail_flush(std::uint32_t os_error);
    // The file's name in its folder: the target's, or the numbered one step 2 gave it.
    const std::string& name() const { return name_; }
    // The target path as given, or the folder's path joined with name(): for messages.
    const std::string& target_path() const { return target_path_; }
    os::IOutputDirectory* folder() const { return folder_; }
    // Closes the file, which is not complete, and gives what was written the target's name with
    // ".incomplete" added (numbered like a taken name when that is taken too), never the
    // target's name itself. The name kept (within the folder), or "" when nothing could be kept
    // (the temporary file is removed then). finish() then returns false.
    std::string keep_incomplete();

    // The error text of a NoReplace open that found the name taken.
    static std::string exists_message(const std::string& target_path);

private:
    void open_in(os::IOutputDirectory& folder, const std::string& name);
    bool open_temporary();
    bool give_name(bool durable);
    bool sync_file();
    bool close_file();
    void remove_temporary();
    void fail_write();

    std::string target_path_;  // as given (the path form) or the folder's path and the name: for messages
    safety::ConfirmationToken token_;
    WriteMode mode_;
    std::unique_ptr<os::IOutputDirectory> own_folder_;  // the path form: the target's folder
    os::IOutputDirectory* folder_ = nullptr;
    std::string name_;       // the target's name in folder_
    std::string temp_name_;  // where the data goes until finish()
    std::unique_ptr<os::IOutputFile> file_;
    os::OutputTimes times_;
    std::uint64_t bytes_written_ = 0;
    std::uint32_t os_error_ = 0;
    bool open_ = false;
    bool existed_ = false;
    bool write_failed_ = false;
    bool finished_ = false;
    bool finish_ok_ = false;
    bool named_ = false;  // name_synced() gave it its name
    std::string error_;
    FileTargetError error_code_ = FileTargetError::None;
};

// path with "_n" put before its extension ("photo.jpg", 2 -> "photo_2.jpg"; "README", 1 ->
// "README_1"); n 0 gives path unchanged. Only the final component changes.
std::string numbered_name(const std::string& path, unsigned n);

}  // namespace tarnvik::target
