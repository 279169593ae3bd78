// Walks over a candidate file's own structure (chunks, boxes, frames, member headers...) that
// find where it ends, and sometimes what it is, where the table's footer or cap cannot.
#pragma once

#include <cstdint>
#include <string>

#include "deep/FileSignature.h"
#include "deep/StructureReader.h"

namespace tarnvik::scan {

enum class WalkResult : std::uint8_t {
    NotThisFormat,  // the bytes after the header fail the format's first checks
    Unfinished,     // they pass them, but the end was not reached: damage, truncation, bounds
    Ended,          // the structure ends at `length`
};

struct StructureOutcome {
    WalkResult result = WalkResult::NotThisFormat;
    std::uint64_t length = 0;  // with Ended: > 0 and within the reader's window
    // What the content says the file is, when it says more than the row (docx rather than
    // zip); empty: the row's name and extension.
    std::string type;
    std::string extension;
};

inline StructureOutcome not_this_format() { return {}; }
inline StructureOutcome unfinished() { return {WalkResult::Unfinished, 0, {}, {}}; }
// Ended when the length is inside the window, else Unfinished (the file runs past what may be read).
StructureOutcome ended_at(const StructureReader& in, std::uint64_t length);

// Runs the walk `kind` over the file whose first byte is the reader's position 0. Never reads
// outside the reader's window or beyond its budget; never fails other than by its outcome.
StructureOutcome walk_structure(StructureKind kind, StructureReader& in);

}  // namespace tarnvik::scan
