// Outcome of one file reconstruction.
#pragma once

#include <cstdint>
#include <string>

#include "safety/OperationStatus.h"

namespace tarnvik::recover {

// What became of a recovery, for callers to branch on; the message says it to people.
enum class RecoverCode {
    Ok,
    Denied,           // no valid confirmation token for the target path
    NoSourceExtents,  // a file with a size but no extents to read it from
    InvalidTarget,    // the target path validation refused the path
    NameTaken,        // never replacing: something already has the name
    OpenFailed,       // the target file could not be created
    WriteFailed,      // a write or the close of the target file failed
    FolderFailed,     // the folder for the file could not be made, or the output folder is unusable
    NoFreeName,       // every numbered name was taken
    Unreadable,       // written, but some of its bytes could not be read (zeros in the file), lie
                      // outside the source or past the end of its extents (the file ends before them)
    NoSpace,          // the target has too little free space for the file; nothing was written
    Repetitive,       // its repeated bytes (ScanEntry::repeated_bytes) exceed the source's size;
                      // nothing was written
    Cancelled,        // stopped by the user; nothing is left of the file
    SourceGone,       // the source disappeared while the file was read; the work cannot go on
    AlreadyThere,     // an earlier recovery left this very file (same name, size and content): not
                      // written again
};

// One outcome, code, with the numbers of the copy and a message for people; the status of the
// writing operation follows from the code.
struct RecoverResult {
    RecoverCode code = RecoverCode::Ok;  // set with message
    std::uint64_t bytes_written = 0;     // bytes of the file written when the copy loop ended
    std::uint64_t expected_bytes = 0;    // the entry's size
    std::uint64_t unreadable_bytes = 0;  // of expected_bytes: read errors (zeros in the file), and
                                         // bytes outside the source (not written)
    std::string message;                 // empty on success, otherwise the reason
    std::string kept_as;                 // a failed file kept as ".incomplete": that file's path

    // Success for Ok, PartlyUnreadable for Unreadable, Denied, Cancelled, else Failed; for
    // AlreadyThere as it was when written (PartlyUnreadable when unreadable_bytes).
    safety::OperationStatus status() const;
};

}  // namespace tarnvik::recover
