// Outcome of one clone of a block source into an image file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "safety/OperationStatus.h"

namespace tarnvik::target {

using safety::OperationStatus;

// What became of a clone, for callers to branch on; the message says it to people.
enum class CloneCode {
    Ok,
    Denied,              // no valid confirmation token for the image path
    InvalidGeometry,     // the source reports a logical sector size of zero
    InvalidTarget,       // the target path validation refused the image path or the map path
    OpenFailed,          // the image file could not be created or opened
    WriteFailed,         // a write or the close failed: the image is cut short
    VerificationFailed,  // the image read back differs from what was written, or a hash is missing
    Unreadable,          // finished, with areas that could not be read: zeros in the image, bad in the map
    Cancelled,           // stopped before the end; the map tells what is rescued, and the clone resumes
    MapOtherSize,        // the existing map is for a source of another size
    MapDamaged,          // the existing map cannot be read as a map
    MapWithoutImage,     // the existing map has no image beside it to resume
    MapWriteFailed,      // the map could not be written
};

struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool operator==(const ByteRange&) const = default;
};

// One outcome, code, with the numbers of the copy and a message for people; the status of the
// writing operation follows from the code.
struct CloneResult {
    CloneCode code = CloneCode::Ok;      // set with message
    std::uint64_t bytes_copied = 0;      // bytes of the image read from the source (in this run or an earlier one)
    std::uint64_t unreadable_bytes = 0;  // bytes that could not be read: zeros in the image
    std::vector<ByteRange> bad_ranges;   // where they are, merged, in order
    std::string source_sha256;           // lower-case hex of the bytes as written; empty without a hash
    std::string image_sha256;            // lower-case hex of the image as read back; empty when unreadable
    std::string map_path;                // the map written beside the image; empty when none was
    std::string message;                 // empty on success, else the outcome for people

    // Success for Ok, PartlyUnreadable for Unreadable, Denied, VerificationFailed, Cancelled,
    // else Failed.
    OperationStatus status() const;
};

// The one line that tells people how a clone ended: "Clone completed: N bytes verified.", the
// message of a clone that finished with unreadable areas or was interrupted, or "Clone did
// not complete: " and the reason.
std::string clone_outcome_text(const CloneResult& result);

}  // namespace tarnvik::target
