/*
 * Turns a zone setting into an object and uses it to move wall-clock times to UTC. A zone is
 * either a fixed number of minutes ahead of UTC or, with system_ set, the machine's own. That flag
 * is tested first in name and to_utc, since offset_minutes_ stays 0 beside it. Fixed offsets are
 * plain arithmetic in FileTime, while the machine's zone goes through the C library.
 */
#include "common/LocalTimeZone.h"

#include <cstdio>
#include <ctime>

namespace tarnvik {
namespace {

constexpr int kMaxOffsetMinutes = 14 * 60;

}  // namespace

// Takes the offset as given; the 14-hour limit is applied in parse alone.
LocalTimeZone LocalTimeZone::fixed(int offset_minutes) {
    LocalTimeZone zone;
    zone.offset_minutes_ = offset_minutes;
    return zone;
}

LocalTimeZone LocalTimeZone::system() {
    LocalTimeZone zone;
    zone.system_ = true;
    return zone;
}

std::optional<LocalTimeZone> LocalTimeZone::parse(std::string_view text) {
    if (text == "UTC" || text == "utc" || text == "Z" || text == "z") return LocalTimeZone();
    if (text == "local") return system();
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
    const auto digits = [&](std::size_t at, std::size_t n) {
        int value = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    // hours stays -1 unless one of the three layouts matches, so a text such as "+530" is refused
    // by the test after them.
    int hours = -1, minutes = 0;
    const std::string_view rest = text.substr(1);
    if (rest.size() <= 2) {
        hours = digits(1, rest.size());
    } else if (rest.size() == 5 && rest[2] == ':') {
        hours = digits(1, 2);
        minutes = digits(4, 2);
    } else if (rest.size() == 4) {
        hours = digits(1, 2);
        minutes = digits(3, 2);
    }
    if (hours < 0 || minutes < 0 || minutes > 59) return std::nullopt;
    // The limit applies to hours and minutes together: "+14:00" is 840 and passes, "+14:01" is 841
    // and does not.
    const int total = hours * 60 + minutes;
    if (total > kMaxOffsetMinutes) return std::nullopt;
    return fixed(text[0] == '-' ? -total : total);
}

std::string LocalTimeZone::name() const {
    if (system_) return "local";
    if (offset_minutes_ == 0) return "UTC";
    // The sign is printed apart from the digits, as -30 / 60 is 0 and would lose it: -30 gives
    // "-00:30".
    const int m = offset_minutes_ < 0 ? -offset_minutes_ : offset_minutes_;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", offset_minutes_ < 0 ? '-' : '+', m / 60, m % 60);
    return text;
}

FileTime LocalTimeZone::to_utc(FileTime wall) const {
    // Tick 0 must not reach civil(), which would turn it into a date in 1601.
    if (!wall.known()) return wall;
    // A zone ahead of UTC shows a later clock, so 14:05 at +02:00 becomes 12:05.
    if (!system_) return wall.plus_seconds(-std::int64_t{offset_minutes_} * 60);
    const CivilTime c = wall.civil();
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0: June 2024 is 124 and 5.
    tm.tm_year = c.year - 1900;
    tm.tm_mon = static_cast<int>(c.month) - 1;
    tm.tm_mday = static_cast<int>(c.day);
    tm.tm_hour = static_cast<int>(c.hour);
    tm.tm_min = static_cast<int>(c.minute);
    tm.tm_sec = static_cast<int>(c.second);
    tm.tm_isdst = -1;  // the zone's rules decide
    const std::time_t t = std::mktime(&tm);
    // mktime cannot place the time (out of the C library's range): it stays as read.
    if (t == static_cast<std::time_t>(-1)) return wall;
    const FileTime whole = FileTime::from_unix(static_cast<std::int64_t>(t));
    return FileTime::from_ticks(whole.ticks() + c.ticks);
}

}  // namespace tarnvik
