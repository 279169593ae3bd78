// Why a drive or image could not be opened for reading, asked after the opening failed so that
// the user is told what to change rather than only that it failed.
#pragma once

#include <string>

namespace tarnvik::operations {

enum class SourceProblem {
    Unknown,           // the path exists and looks readable; the opening failed all the same
    NotFound,          // nothing has that name
    Folder,            // a folder, not a drive or an image
    CharacterDevice,   // a character device (a terminal, /dev/null, a tape): no sectors to read
    NotADriveOrImage,  // a pipe, a socket or another special file
    PermissionDenied,  // the drive or image exists but this user may not read it
};

// Looks at source (UTF-8) as it is now. Reads nothing from it.
SourceProblem source_problem(const std::string& source);

}  // namespace tarnvik::operations
