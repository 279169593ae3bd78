// The deep-scan checkpoint file: how far a run swept a source, what it carved and which blocks
// were unreadable, so that a later run of the same source resumes instead of starting again.
//
//   TVDEEPSCAN v2
//   source <the source's identity, see SourceIdentity>
//   total_bytes <source size>
//   swept <resume point>
//   carved <type> <extension> <offset> <length> <footer_found 0|1> [Structure]   (one per carved file)
//   defect <offset> <length> <error_code>                                      (one per defect region)
//   carved lines may add " Structure" (a walk's length) and " date=TICKS" (the content's date)
//   end <carved lines> <defect lines> <CRC-32 of the lines before this one, each ended by a
//       line feed (whatever ends them in the file), 8 hex digits>
//
// A file is taken only whole: the version word, the source, every line, the counts and the CRC
// of the end line must be right, and the resume point must lie on the source. A damaged file,
// one of another source, or one of the older format that did not record its source, is refused
// (the scan does not start) rather than taken as a record of something.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dal/SourceIdentity.h"
#include "deep/DeepScanOptions.h"
#include "deep/DeepScanResult.h"

namespace tarnvik::scan {

struct CheckpointData {
    std::uint64_t resume_point = 0;  // never beyond the source size
    std::vector<CarvedFile> carved;
    std::vector<DefectRegion> defects;
};

enum class CheckpointState {
    Missing,      // no file, or an empty one: a fresh start
    Loaded,
    Damaged,      // not a whole checkpoint: detail says what is wrong
    OtherSource,  // a whole checkpoint of another source: recorded says which
    OldFormat,    // "TVDEEPSCAN v1", which did not record its source
};

struct CheckpointLoad {
    CheckpointState state = CheckpointState::Missing;
    CheckpointData data;                          // Loaded
    std::string detail;                           // Damaged
    std::optional<dal::SourceIdentity> recorded;  // OtherSource
    bool refused() const { return state != CheckpointState::Missing && state != CheckpointState::Loaded; }
};

// The text of a checkpoint of (resume_point, result) for source.
std::string checkpoint_text(const dal::SourceIdentity& source, std::uint64_t resume_point,
                            const DeepScanResult& result);

// Replaces the file at options.checkpoint_path with the record of (resume_point, result). The
// new text goes to a temporary file in the same folder that is then renamed over the old one,
// so the file on disk is always either the previous record or the new one. Does nothing when
// the path is empty; failures are silent (the next write tries again).
void write_checkpoint(const DeepScanOptions& options, const dal::SourceIdentity& source, std::uint64_t resume_point,
                      const DeepScanResult& result);

CheckpointLoad parse_checkpoint(const std::string& text, const dal::SourceIdentity& source);
// Missing when the path is empty or nothing is there; Damaged when the file cannot be read.
CheckpointLoad load_checkpoint(const std::string& path, const dal::SourceIdentity& source);

// What a refused checkpoint is told as, for people.
std::string checkpoint_refusal(const std::string& path, const CheckpointLoad& load, const dal::SourceIdentity& source);

}  // namespace tarnvik::scan
