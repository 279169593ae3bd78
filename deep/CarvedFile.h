// A file found by the deep scan: where it starts on the source, how long it is, and how that
// length was decided.
#pragma once

#include <cstdint>
#include <string>

#include "common/FileTime.h"

namespace tarnvik::scan {

enum class LengthSource : std::int32_t {
    MaxSize = 0,  // capped at the row's max_size, the end of the source or the next candidate
    Footer = 1,
    SizeField = 2,
    Structure = 3,  // a walk over the file's own structure found its end
};

inline const char* length_source_name(LengthSource s) {
    switch (s) {
    case LengthSource::MaxSize: return "MaxSize";
    case LengthSource::Footer: return "Footer";
    case LengthSource::SizeField: return "SizeField";
    case LengthSource::Structure: return "Structure";
    }
    return "MaxSize";
}

// Invariants of every carved file: length > 0 and offset + length <= the source size.
struct CarvedFile {
    std::string type;
    std::string extension;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool footer_found = false;
    LengthSource length_source = LengthSource::MaxSize;
    bool size_field_unusable = false;  // the row has a length field, but it was unreadable or out of bounds
    FileTime content_date;             // the date the content gives for itself (ContentDate.h), if any

    bool operator==(const CarvedFile&) const = default;
};

}  // namespace tarnvik::scan
