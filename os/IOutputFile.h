// A file opened for writing by the target writers, opened so that no path trick can redirect
// the write: a final symbolic link is never followed, the handle must be a regular file, and
// only then is an existing file truncated. Implemented per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "os/OutputTimes.h"

namespace tarnvik::os {

class IOutputFile {
public:
    virtual ~IOutputFile() = default;  // closes the file if still open; errors are lost then
    // Writes all n bytes at the current end; false on any failure (a full disk included).
    virtual bool write(const std::uint8_t* bytes, std::size_t n) = 0;
    // Writes all n bytes at offset; false on any failure. Not to be mixed with write().
    virtual bool write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t n) = 0;
    // Makes the file size bytes long; what it grows by reads as zeros.
    virtual bool resize(std::uint64_t size) = 0;
    // Allocates the storage of [offset, offset + length) now, growing the file to cover it, so
    // that writes there later cannot fail for want of space. False when it cannot be had.
    virtual bool reserve(std::uint64_t offset, std::uint64_t length) = 0;
    // Reads up to n bytes at offset back from the file (through the cache): the count read,
    // fewer only at its end, or -1.
    virtual std::int64_t read_at(std::uint64_t offset, std::uint8_t* bytes, std::size_t n) = 0;
    // Starts writing [offset, offset + length) to the storage device, without waiting.
    virtual void start_write_back(std::uint64_t offset, std::uint64_t length) = 0;
    // Waits until [offset, offset + length) is on the storage device and drops it from the page
    // cache, so that one long write does not push everything else out of memory. Best effort:
    // false only when the write-back itself reported an error.
    virtual bool write_back(std::uint64_t offset, std::uint64_t length) = 0;
    // Gives the file these times; a later write sets the modification time to now again. False
    // when the system refused them.
    virtual bool set_times(const OutputTimes& times) = 0;
    // Forces what was written to the storage device; false on failure.
    virtual bool sync() = 0;
    // Closes the file; false when the close reported an error, i.e. data may not have
    // reached the file. Later calls return false.
    virtual bool close() = 0;
    // The platform's error code of the first failure (errno on Linux), 0 before any: what a
    // message names ("No space left on device").
    virtual std::uint32_t last_error() const = 0;
};

enum class OutputMode {
    CreateOrTruncate,  // create the file, or truncate an existing regular file
    CreateNew,         // create the file; fail with Exists when anything is at the path
    OpenExisting,      // open an existing regular file as it is; fail when there is none
};

enum class OutputOpenError {
    None,
    Exists,          // CreateNew and the name is taken (by a file, a directory or a link)
    Missing,         // OpenExisting and nothing is at the path
    NotRegularFile,  // the path is a directory, a device, a pipe, a socket or a symbolic link
    Other,           // anything else; os_error tells what
};

struct OutputOpenResult {
    std::unique_ptr<IOutputFile> file;  // null unless error is None
    OutputOpenError error = OutputOpenError::Other;
    std::uint32_t os_error = 0;
};

// path is UTF-8. The file is opened for reading as well, for read_at, and handed to
// requesting_user() (RequestingUser.h) once it is open.
OutputOpenResult open_output_file(const std::string& path, OutputMode mode);

// The platform's text for an error code of last_error() or os_error: "No space left on device".
std::string error_text(std::uint32_t os_error);

}  // namespace tarnvik::os
