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
    MapWriteFailed,      // the map or the digest file could not be written
    MapWithoutDigests,   // the existing map has no digest file beside it: what was read cannot be verified
    OtherSource,         // the existing map or digest file was made from another source
    ImageChanged,        // a resume found the image changed since the run that read into it
    SourceGone,          // the source disappeared; the map keeps the rest untried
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
    // Lower-case hex SHA-256 of the whole source as read, only when one run read all of it in
    // order; otherwise the image is verified block by block against the digests of what was read.
    std::string source_sha256;
    std::string image_sha256;            // lower-case hex of the image as read back; empty when unreadable
    std::string map_path;                // the map written beside the image; empty when none was
    std::string digest_path;             // the digest file beside the map; empty when none was
    std::uint64_t runs = 0;              // the runs that read into the image, this one included
    std::uint64_t verified_blocks = 0;   // 1 MiB blocks of the image checked against their digests
    std::vector<std::uint64_t> differing_blocks;  // offsets of blocks that failed the check
    std::string message;                 // empty on success, else the outcome for people

    // Success for Ok, PartlyUnreadable for Unreadable, Denied, VerificationFailed (also for
    // ImageChanged), Cancelled, else Failed.
    OperationStatus status() const;
};

// The one line that tells people how a clone ended: "Clone completed: N bytes verified." (or,
// when the source was read over more runs or not in order, "Clone completed: N bytes verified
// block by block against what was read over R runs."), the message of a clone that finished
// with unreadable areas or was interrupted, or "Clone did not complete: " and the reason.
std::string clone_outcome_text(const CloneResult& result);
// "in one run", "over 3 runs".
std::string runs_text(std::uint64_t runs);

}  // namespace tarnvik::target
