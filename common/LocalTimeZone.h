// How to read the times a volume stores as a local time without a zone (FAT's, and exFAT's
// where no offset is recorded): as UTC (the default: the wall-clock time shows as it was
// stored), at a fixed offset from UTC, or in the time zone of the machine this runs on, with
// its daylight-saving rules for each date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/FileTime.h"

namespace tarnvik {

class LocalTimeZone {
public:
    LocalTimeZone() = default;  // UTC
    static LocalTimeZone fixed(int offset_minutes);
    static LocalTimeZone system();

    // "UTC" (or "Z"), "local" (the machine's zone), or an offset: "+02:00", "-05:30", "+0100",
    // "+2". Offsets reach 14 hours at most. Nothing for any other text.
    static std::optional<LocalTimeZone> parse(std::string_view text);

    bool is_utc() const { return !system_ && offset_minutes_ == 0; }
    // "UTC", "local" or "+02:00", as parse reads it back.
    std::string name() const;

    // The moment at which the clocks of this zone showed the wall-clock time `wall` (read as if
    // it were UTC). In the machine's zone a time that a change of clocks skipped or repeated is
    // taken as the C library's mktime takes it.
    FileTime to_utc(FileTime wall) const;

private:
    int offset_minutes_ = 0;
    bool system_ = false;
};

}  // namespace tarnvik
