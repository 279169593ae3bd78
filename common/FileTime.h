// A moment as file systems and file formats record it, in one form for all of them: 100 ns
// ticks since 1601-01-01 00:00:00 UTC, the unit of NTFS, which holds FAT's 10 ms, exFAT's and
// Unix seconds exactly. Tick 0 stands for "no time": no volume means a real moment by it (a
// zero NTFS time is one never set, FAT and exFAT have no date before 1980), so a time a volume
// does not hold stays absent instead of turning into a made-up date. Moments from year 1601 to
// 9999 are kept; anything beyond reads as absent, so every time kept has a four-digit year.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvik {

// A calendar date and time of day, as the formats store them.
struct CivilTime {
    int year = 0;
    unsigned month = 0;   // 1 to 12
    unsigned day = 0;     // 1 to the month's length
    unsigned hour = 0;    // 0 to 23
    unsigned minute = 0;  // 0 to 59
    unsigned second = 0;  // 0 to 59
    std::uint32_t ticks = 0;  // 100 ns units within the second, below 10,000,000
};

class FileTime {
public:
    static constexpr std::uint64_t kTicksPerSecond = 10'000'000;

    constexpr FileTime() = default;

    // A tick count as NTFS stores it; 0 and values past 9999-12-31 give an absent time.
    static FileTime from_ticks(std::uint64_t ticks);
    // Absent when a field is out of its range (a 30 February, a 25th hour, a 60th second) or the
    // year lies outside 1601 to 9999.
    static FileTime from_civil(const CivilTime& civil);
    // Seconds since 1970-01-01 00:00:00 UTC, and nanoseconds within that second (below 10^9;
    // kept to 100 ns).
    static FileTime from_unix(std::int64_t seconds, std::uint32_t nanoseconds = 0);

    bool known() const { return ticks_ != 0; }
    std::uint64_t ticks() const { return ticks_; }
    // Of a known time: whole seconds since 1970 (rounded down) and the nanoseconds after them.
    std::int64_t unix_seconds() const;
    std::uint32_t unix_nanoseconds() const;
    CivilTime civil() const;  // of a known time
    // The same moment seconds later (earlier when negative); absent when it leaves the range.
    FileTime plus_seconds(std::int64_t seconds) const;

    auto operator<=>(const FileTime&) const = default;

private:
    std::uint64_t ticks_ = 0;
};

// "2024-06-30T14:05:09Z", with the fraction of a second after a dot when it is not zero
// ("2024-06-30T14:05:09.25Z", at most seven digits, trailing zeros left out). RFC 3339 in UTC.
std::string rfc3339_utc(FileTime time);
// "2024-06-30 14:05", the minute a listing shows.
std::string minute_text(FileTime time);
// "2024-06-30 14:05:09", the second a detailed view shows.
std::string second_text(FileTime time);

// A date as a person types it on a command line, read as UTC unless it names its offset:
// "2024-06-30", "2024-06-30 14:05", "2024-06-30T14:05:09" (or with a fraction of a second,
// "14:05:09.25"), each optionally followed by "Z" or an offset "+02:00" / "-0530". A date alone is that day's first moment. Nothing when the text is
// not such a date.
std::optional<FileTime> parse_date_text(std::string_view text);

}  // namespace tarnvik
