// The only way recovered file data reaches the disk: the safety gate, the target path
// validation, then a file opened so that nothing but a regular file at the validated path can
// be written. Every refusal is logged under the component "FileTarget".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "os/IOutputFile.h"
#include "safety/ConfirmationToken.h"

namespace tarnvik::target {

enum class WriteMode {
    CreateOrTruncate,  // an existing regular file at the path is truncated
    NoReplace,         // an existing entry at the path is never touched; the open fails instead
};

// Why a FileTarget did not open, or stopped writing.
enum class FileTargetError {
    None,
    Denied,         // the safety gate refused the token
    InvalidTarget,  // the target path validation refused the path
    NameTaken,      // NoReplace only: something already has the name
    OpenFailed,     // the file could not be created or opened
    WriteFailed,    // a write or the close failed
};

class FileTarget {
public:
    FileTarget(std::string target_path, safety::ConfirmationToken token,
               WriteMode mode = WriteMode::CreateOrTruncate);
    ~FileTarget();  // finishes the file when still open
    FileTarget(const FileTarget&) = delete;
    FileTarget& operator=(const FileTarget&) = delete;

    bool is_open() const { return open_; }
    const std::string& error() const { return error_; }
    FileTargetError error_code() const { return error_code_; }
    // NoReplace only: the open failed because the name was taken.
    bool target_existed() const { return existed_; }
    std::uint64_t bytes_written() const { return bytes_written_; }

    // False when not open or when the write failed; a failure sticks.
    bool write(const std::uint8_t* bytes, std::size_t n);
    // Closes the file. True only when every write and the close succeeded, i.e. the file
    // holds bytes_written() bytes; otherwise the error is the write failure text.
    bool finish();

    // The error text of a NoReplace open that found the name taken.
    static std::string exists_message(const std::string& target_path);

private:
    void fail_write();

    std::string target_path_;
    safety::ConfirmationToken token_;
    std::unique_ptr<os::IOutputFile> file_;
    std::uint64_t bytes_written_ = 0;
    bool open_ = false;
    bool existed_ = false;
    bool write_failed_ = false;
    bool finished_ = false;
    bool finish_ok_ = false;
    std::string error_;
    FileTargetError error_code_ = FileTargetError::None;
};

// path with "_n" put before its extension ("photo.jpg", 2 -> "photo_2.jpg"; "README", 1 ->
// "README_1"); n 0 gives path unchanged. Only the final component changes.
std::string numbered_name(const std::string& path, unsigned n);

}  // namespace tarnvik::target
