/*
 * Converts between tick counts, calendar dates, Unix times and text. Whatever builds a time ends
 * in from_ticks, which applies the upper limit, so a FileTime holds either a tick below kTicksEnd
 * or 0 for absent. In the other direction civil() splits the ticks into fields, and the text
 * functions print those fields without testing known(), so callers must do that first.
 * parse_date_text fills a CivilTime from the text, lets from_civil judge whether the date exists,
 * and then shifts the result to UTC.
 */
#include "common/FileTime.h"

#include <chrono>

namespace tarnvik {
namespace {

using namespace std::chrono;

// 1601-01-01 is 134,774 days before 1970-01-01.
constexpr std::int64_t kSecondsBefore1970 = 11'644'473'600;
// The first tick of year 10000: 9999-12-31T23:59:59.9999999 is the last moment kept.
constexpr std::uint64_t kTicksEnd = 265'046'774'400ULL * FileTime::kTicksPerSecond;

// Days from 1970-01-01 to the date; the date must be a valid one.
std::int64_t days_since_1970(int y, unsigned m, unsigned d) {
    // Dates before 1970 give negative counts: 1969-12-31 is -1.
    return sys_days(year{y} / month{m} / day{d}).time_since_epoch().count();
}

// Digits of a fixed count at text[at], or -1.
int number_at(std::string_view text, std::size_t at, std::size_t digits) {
    // The bounds test comes first so that parse_date_text may ask for digits beyond the end of a
    // short text and get -1.
    if (at + digits > text.size()) return -1;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

FileTime FileTime::from_ticks(std::uint64_t ticks) {
    FileTime t;
    // A count out of range leaves t at its default tick 0, which is the absent time.
    if (ticks < kTicksEnd) t.ticks_ = ticks;
    return t;
}

FileTime FileTime::from_civil(const CivilTime& c) {
    if (c.year < 1601 || c.year > 9999 || c.hour > 23 || c.minute > 59 || c.second > 59 || c.ticks >= kTicksPerSecond)
        return {};
    // ok() knows the month lengths and leap years: 2023-02-29 fails, 2024-02-29 passes. It must
    // run before days_since_1970, which needs a valid date.
    const year_month_day date{year{c.year}, month{c.month}, day{c.day}};
    if (!date.ok()) return {};
    // For 1970-01-01 00:00:00 the day count is 0, so seconds is 11,644,473,600 and the tick
    // 116,444,736,000,000,000. With the year at least 1601 the sum cannot be negative, which makes
    // the unsigned cast below exact.
    const std::int64_t seconds = (days_since_1970(c.year, c.month, c.day) * 86'400 + kSecondsBefore1970) +
                                 c.hour * 3600 + c.minute * 60 + c.second;
    return from_ticks(static_cast<std::uint64_t>(seconds) * kTicksPerSecond + c.ticks);
}

FileTime FileTime::from_unix(std::int64_t seconds, std::uint32_t nanoseconds) {
    // Outside 1601..9999 the sum below is negative or past the end, either way absent.
    if (seconds < -kSecondsBefore1970 || seconds > 253'402'300'799 || nanoseconds >= 1'000'000'000) return {};
    // Moving the epoch before the cast keeps the value non-negative. The division drops what is
    // finer than a tick: 199 ns becomes 1 tick.
    return from_ticks(static_cast<std::uint64_t>(seconds + kSecondsBefore1970) * kTicksPerSecond + nanoseconds / 100);
}

std::int64_t FileTime::unix_seconds() const {
    // The division happens on unsigned ticks, before the epoch is moved, so it rounds down for
    // times before 1970 too. Half a second before 1970 gives -1 here and 500,000,000 from
    // unix_nanoseconds.
    return static_cast<std::int64_t>(ticks_ / kTicksPerSecond) - kSecondsBefore1970;
}

std::uint32_t FileTime::unix_nanoseconds() const { return static_cast<std::uint32_t>(ticks_ % kTicksPerSecond) * 100; }

CivilTime FileTime::civil() const {
    const std::int64_t seconds = unix_seconds();
    // Plain division would round towards zero and put times before 1970 on the wrong day. For -1
    // second this gives -((1 + 86,399) / 86,400) = -1 day, so in_day is 86,399, or 23:59:59 on
    // 1969-12-31.
    const std::int64_t days = seconds >= 0 ? seconds / 86'400 : -((-seconds + 86'399) / 86'400);
    const std::int64_t in_day = seconds - days * 86'400;
    const year_month_day date{sys_days{std::chrono::days{days}}};
    CivilTime c;
    c.year = static_cast<int>(date.year());
    c.month = static_cast<unsigned>(date.month());
    c.day = static_cast<unsigned>(date.day());
    c.hour = static_cast<unsigned>(in_day / 3600);
    c.minute = static_cast<unsigned>(in_day / 60 % 60);
    c.second = static_cast<unsigned>(in_day % 60);
    c.ticks = static_cast<std::uint32_t>(ticks_ % kTicksPerSecond);
    return c;
}

FileTime FileTime::plus_seconds(std::int64_t seconds) const {
    if (!known()) return {};
    // Below kTicksEnd the count fits a signed 64-bit integer, so whole can be negated and compared
    // with a negative shift.
    const std::int64_t whole = static_cast<std::int64_t>(ticks_ / kTicksPerSecond);
    // Offsets are hours at most, and a time's whole seconds stay below 2^38: no overflow.
    if (seconds < -whole || seconds > 300'000'000'000) return {};
    // The fraction of the second is carried over unchanged. A sum past year 9999, or one that
    // lands on tick 0, comes back absent from from_ticks.
    return from_ticks(static_cast<std::uint64_t>(whole + seconds) * kTicksPerSecond + ticks_ % kTicksPerSecond);
}

namespace {

// Writes value as exactly width decimal digits at out (the formats' fields fit their widths).
char* put_digits(char* out, unsigned value, int width) {
    // Filled from the right, so short values get leading zeros: 7 in width 2 gives "07". Digits
    // beyond the width would be lost.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// "YYYY-MM-DD" then sep and "HH:MM", and ":SS" when with_seconds: written by hand rather than
// by snprintf, since a listing formats times by the million.
std::string civil_text(const CivilTime& c, char sep, bool with_seconds) {
    // The longest form takes 19 characters: 10 for the date, 1 for sep and 8 for the time. No
    // terminator is written, since the string is built from the range text to at.
    char text[20];
    char* at = put_digits(text, static_cast<unsigned>(c.year), 4);
    *at++ = '-';
    at = put_digits(at, c.month, 2);
    *at++ = '-';
    at = put_digits(at, c.day, 2);
    *at++ = sep;
    at = put_digits(at, c.hour, 2);
    *at++ = ':';
    at = put_digits(at, c.minute, 2);
    if (with_seconds) {
        *at++ = ':';
        at = put_digits(at, c.second, 2);
    }
    return std::string(text, at);
}

}  // namespace

std::string rfc3339_utc(FileTime time) {
    const CivilTime c = time.civil();
    std::string out = civil_text(c, 'T', true);
    if (c.ticks != 0) {
        char fraction[8];
        fraction[0] = '.';
        put_digits(fraction + 1, c.ticks, 7);
        // The loop needs no lower bound, because ticks is not zero and so some digit stops it.
        // 2,500,000 ticks are written as ".2500000" and cut to ".25".
        std::size_t length = sizeof fraction;
        while (fraction[length - 1] == '0') --length;
        out.append(fraction, length);
    }
    out += 'Z';
    return out;
}

std::string minute_text(FileTime time) { return civil_text(time.civil(), ' ', false); }

std::string second_text(FileTime time) { return civil_text(time.civil(), ' ', true); }

std::optional<FileTime> parse_date_text(std::string_view text) {
    CivilTime c;
    // Once all three numbers are read the text has at least 10 characters, so the separators at 4
    // and 7 can be indexed. The order of the tests below matters for that reason.
    const int y = number_at(text, 0, 4), mo = number_at(text, 5, 2), d = number_at(text, 8, 2);
    if (y < 0 || mo < 0 || d < 0 || text[4] != '-' || text[7] != '-') return std::nullopt;
    c.year = y;
    c.month = static_cast<unsigned>(mo);
    c.day = static_cast<unsigned>(d);
    // From here at marks the first character not yet read. Each optional part moves it on, and
    // text left over at the end refuses the whole date.
    std::size_t at = 10;
    if (at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' ')) {
        const int h = number_at(text, at + 1, 2), mi = number_at(text, at + 4, 2);
        if (h < 0 || mi < 0 || text[at + 3] != ':') return std::nullopt;
        c.hour = static_cast<unsigned>(h);
        c.minute = static_cast<unsigned>(mi);
        at += 6;
        if (at < text.size() && text[at] == ':') {
            const int s = number_at(text, at + 1, 2);
            if (s < 0) return std::nullopt;
            c.second = static_cast<unsigned>(s);
            at += 3;
            // A fraction of a second, kept to 100 ns.
            if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
                // The first digit counts 1,000,000 ticks and each further one a tenth of that, so
                // ".25" gives 2,000,000 + 500,000. After seven digits scale is 0, and further
                // digits are read but add nothing.
                std::uint32_t scale = FileTime::kTicksPerSecond / 10;
                std::size_t digits = 0;
                for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
                    c.ticks += static_cast<std::uint32_t>(text[at] - '0') * scale;
                    scale /= 10;
                }
                if (digits == 0) return std::nullopt;
            }
        }
    }
    std::int64_t offset = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        // The colon decides where the minutes start and how long the offset is: 6 characters for
        // "+02:00", 5 for "-0530".
        const bool colon = at + 3 < text.size() && text[at + 3] == ':';
        const int h = number_at(text, at + 1, 2), mi = number_at(text, at + (colon ? 4 : 3), 2);
        if (h < 0 || mi < 0 || h > 23 || mi > 59) return std::nullopt;
        offset = (text[at] == '-' ? -1 : 1) * (h * 3600 + mi * 60);
        at += colon ? 6 : 5;
    }
    if (at != text.size()) return std::nullopt;
    // The date is checked as written, before the shift, so that 30 February is refused whatever
    // offset follows it.
    const FileTime local = FileTime::from_civil(c);
    if (!local.known()) return std::nullopt;
    // The offset is how far the local clock runs ahead of UTC, so it is taken away:
    // "2024-06-30T01:00+02:00" is 23:00 UTC on 2024-06-29. The shift can leave the range, hence
    // the second test.
    const FileTime utc = local.plus_seconds(-offset);
    if (!utc.known()) return std::nullopt;
    return utc;
}

}  // namespace tarnvik
