// The deep-scan checkpoint file: how far a run swept a source, what it carved and which blocks
// were unreadable, so that a later run of the same source resumes instead of starting again.
//
//   TVDEEPSCAN v1
//   total_bytes <source size>
//   swept <resume point>
//   carved <type> <extension> <offset> <length> <footer_found 0|1>   (one per carved file)
//   defect <offset> <length> <error_code>                             (one per defect region)
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "deep/DeepScanOptions.h"
#include "deep/DeepScanResult.h"

namespace tarnvik::scan {

struct CheckpointData {
    std::uint64_t resume_point = 0;  // never beyond the source size
    std::vector<CarvedFile> carved;
    std::vector<DefectRegion> defects;
};

// Replaces the file at options.checkpoint_path with the record of (resume_point, result). The
// new text goes to a temporary file in the same folder that is then renamed over the old one,
// so the file on disk is always either the previous record or the new one. Does nothing when
// the path is empty; failures are silent (the next write tries again).
void write_checkpoint(const DeepScanOptions& options, std::uint64_t source_size, std::uint64_t resume_point,
                      const DeepScanResult& result);

// The record to resume from, when the file exists, carries the magic word and records exactly
// source_size. Entries that cannot describe this source (an empty carved file, one reaching
// beyond the source, a defect beyond it) are dropped.
std::optional<CheckpointData> load_checkpoint(const std::string& path, std::uint64_t source_size);
std::optional<CheckpointData> parse_checkpoint(std::istream& in, std::uint64_t source_size);

}  // namespace tarnvik::scan
