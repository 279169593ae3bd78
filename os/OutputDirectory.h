// A folder that output goes into, opened once: every file and folder below it is looked at,
// created, opened, renamed and removed relative to the opened folder, one name at a time and
// without following a symbolic link, so that no path is looked up again after it was checked
// and nothing that replaces a folder meanwhile (a link planted by someone who can write there)
// can send a write elsewhere. Implemented per platform (on Linux with openat, mkdirat,
// renameat2 and O_NOFOLLOW).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/DiskReadBack.h"
#include "os/DurableFile.h"
#include "os/IOutputFile.h"
#include "os/OutputTimes.h"

namespace tarnvik::os {

enum class EntryKind {
    Missing,
    File,    // a regular file
    Folder,  // a folder, not a link to one
    Other,   // a symbolic link, a device, a pipe, a socket
};

struct EntryInfo {
    EntryKind kind = EntryKind::Missing;
    std::uint64_t size = 0;  // File only
};

// A file opened for reading only, through the cache.
class IInputFile {
public:
    virtual ~IInputFile() = default;
    // Up to n bytes at offset: the count read, fewer only at the end of the file, or -1.
    virtual std::int64_t read_at(std::uint64_t offset, std::uint8_t* bytes, std::size_t n) = 0;
    virtual std::uint64_t size() const = 0;
};

// Names are single components (UTF-8): no separator, not "." or "..", not empty; any other
// name is refused as if it could not be opened.
class IOutputDirectory {
public:
    virtual ~IOutputDirectory() = default;  // closes the folder
    // The folder's path as it was opened, and the folders below it by name: for messages and
    // the confirmation gate only, never opened again.
    virtual const std::string& path() const = 0;

    // What has the name, without following a link.
    virtual EntryInfo entry(const std::string& name) const = 0;
    // The folder of that name, opened without following a link; with create, made first when
    // nothing has the name (made tells whether this call made it; a folder made is handed to
    // requesting_user(), as files are). Null when the name is held by anything but a folder, or
    // it cannot be opened or made.
    virtual std::unique_ptr<IOutputDirectory> open_folder(const std::string& name, bool create, bool* made) = 0;
    // The file of that name, as open_output_file opens a path.
    virtual OutputOpenResult open_file(const std::string& name, OutputMode mode) = 0;
    // A regular file of that name, for reading; null for anything else.
    virtual std::unique_ptr<IInputFile> open_for_reading(const std::string& name) = 0;
    // A regular file of that name, for reading back from the disk (see open_disk_read_back).
    virtual std::unique_ptr<DiskReadBack> open_read_back(const std::string& name) = 0;
    // Renames from to to within this folder, replacing what has the name only with replace,
    // and makes the rename durable.
    virtual RenameOutcome rename(const std::string& from, const std::string& to, bool replace) = 0;
    // The same rename, made durable only by the next sync(): many renames in one folder, one
    // flush of the folder.
    virtual RenameOutcome rename_deferred(const std::string& from, const std::string& to, bool replace) = 0;
    // Makes the names given, made and removed in the folder so far durable: 0, or the
    // platform's error code (see error_text). A file system that cannot flush a folder counts
    // as done.
    virtual std::uint32_t sync() = 0;
    // Removes the file (not a folder) of that name; false when it could not.
    virtual bool remove(const std::string& name) = 0;
    // Removes the file of that name when no program holds it open for writing as a file it
    // created new (see OutputMode::CreateNew); false when it is held, or could not be removed.
    virtual bool remove_if_abandoned(const std::string& name) = 0;
    // The names in the folder, "." and ".." left out.
    virtual std::vector<std::string> names() const = 0;
    // Bytes free for this process on the folder's file system; the largest value when unknown.
    virtual std::uint64_t free_bytes() const = 0;
    // Gives the opened folder itself these times (set them after its contents are written: every
    // file made in it sets them to now again). False when the system refused them.
    virtual bool set_own_times(const OutputTimes& times) = 0;
};

struct OutputDirectoryOpening {
    std::unique_ptr<IOutputDirectory> directory;  // null unless error is None
    OutputOpenError error = OutputOpenError::Other;  // Missing, NotRegularFile (not a folder: a file, a link), Other
    std::uint32_t os_error = 0;
};

// Opens the folder at path (UTF-8). Its parent folders are looked up by path this once; the
// final component must be a folder itself, not a link to one.
OutputDirectoryOpening open_output_directory(const std::string& path);

// True when name is a single component that an output directory accepts.
bool is_plain_name(const std::string& name);

}  // namespace tarnvik::os
