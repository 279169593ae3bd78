// What tells one source from another, as the files that belong to one source record it (a
// clone's map and digest file, a deep scan's checkpoint): its size and sector size, and for a
// drive its model and serial number, for an image file its path and the digest of its first
// MiB. A drive without a serial number is told by its path and first MiB as well. A resume
// compares the record with the source it is given and refuses another.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "records/IBlockSource.h"

namespace tarnvik::dal {

struct SourceIdentity {
    std::uint64_t size = 0;
    std::uint32_t sector_size = 0;
    bool image = false;       // an image file rather than a drive
    std::string model;        // drives
    std::string serial;       // drives; empty when the drive reports none
    std::string path;         // images, and drives without a serial number
    std::string first_mib;    // lower-case hex SHA-256 of the first MiB (or less) as read, or
                              // "unreadable"; images and drives without a serial number
    bool operator==(const SourceIdentity&) const = default;
};

// Reads the first MiB only when the identity needs it (an image, a drive without a serial), in
// requests a ReadPacer sizes, asking stop between them, so a failing drive with a serial number
// is not read here at all and a slow source does not keep a stop waiting. When stop answered
// true, first_mib is empty: the identity is not to be used. The bytes read are dropped from the
// cache again (IBlockSource::drop_cached).
SourceIdentity identify_source(IBlockSource& source, const std::function<bool()>& stop = {});

// True when both describe the same source: the fields that each kind is told by agree.
bool same_source(const SourceIdentity& a, const SourceIdentity& b);

// One line of text without line breaks: "size=N sector=N kind=image path=... first_mib=...";
// values are percent-escaped, so the line splits at blanks. parse gives nothing for a line that
// is not one (a field missing, a value that does not decode).
std::string identity_text(const SourceIdentity& id);
std::optional<SourceIdentity> parse_identity_text(const std::string& text);

// For people: "the image /x/a.img (67108864 bytes)", "the drive WDC X (serial Y, 1000204886016 bytes)".
std::string describe_source(const SourceIdentity& id);

}  // namespace tarnvik::dal
