// Moments as the formats store them: the calendar edges, the text forms people read and type,
// time zones for times stored without one, and ranges of them.
#include <gtest/gtest.h>

#include <string>

#include "common/DateRange.h"
#include "common/FileTime.h"
#include "common/LocalTimeZone.h"
#include "tests/support/ScopedTimeZone.h"

using namespace tarnvik;

namespace {

FileTime at(int y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0, std::uint32_t ticks = 0) {
    return FileTime::from_civil(CivilTime{y, mo, d, h, mi, s, ticks});
}

}  // namespace

TEST(FileTime, CalendarEdgesAndTheTextItIsListedAs) {
    // Unix time 0, a leap day, the first and last moments kept, and fractions trimmed of zeros.
    EXPECT_EQ(at(1970, 1, 1).unix_seconds(), 0);
    EXPECT_EQ(FileTime::from_unix(0).ticks(), 116'444'736'000'000'000ULL);  // NTFS's count for 1970
    EXPECT_EQ(rfc3339_utc(FileTime::from_unix(1'709'251'199, 500'000'000)), "2024-02-29T23:59:59.5Z");
    EXPECT_EQ(rfc3339_utc(at(1601, 1, 1, 0, 0, 0, 1)), "1601-01-01T00:00:00.0000001Z");
    EXPECT_EQ(rfc3339_utc(at(9999, 12, 31, 23, 59, 59, 9'999'999)), "9999-12-31T23:59:59.9999999Z");
    EXPECT_EQ(rfc3339_utc(at(2023, 7, 14, 10, 22, 33, 1'230'000)), "2023-07-14T10:22:33.123Z");
    EXPECT_EQ(minute_text(at(2023, 7, 14, 10, 22, 59)), "2023-07-14 10:22");
    // Before 1970 the seconds count down, the calendar does not.
    EXPECT_EQ(rfc3339_utc(FileTime::from_unix(-1)), "1969-12-31T23:59:59Z");
    const CivilTime c = FileTime::from_unix(-86'399, 100).civil();
    EXPECT_EQ(c.year, 1969);
    EXPECT_EQ(c.day, 31u);
    EXPECT_EQ(c.hour, 0u);
    EXPECT_EQ(c.second, 1u);
    EXPECT_EQ(c.ticks, 1u);

    // What is no moment is absent, never a date of its own.
    EXPECT_FALSE(FileTime().known());
    EXPECT_FALSE(FileTime::from_ticks(0).known());
    EXPECT_FALSE(FileTime::from_ticks(~0ULL).known());  // far past 9999
    EXPECT_FALSE(at(2023, 2, 29).known());
    EXPECT_FALSE(at(2023, 4, 31).known());
    EXPECT_FALSE(at(2023, 13, 1).known());
    EXPECT_FALSE(at(2023, 1, 0).known());
    EXPECT_FALSE(at(2023, 1, 1, 24).known());
    EXPECT_FALSE(at(2023, 1, 1, 0, 60).known());
    EXPECT_FALSE(at(1600, 12, 31).known());
    EXPECT_FALSE(at(10000, 1, 1).known());
    EXPECT_TRUE(at(2000, 2, 29).known());
    EXPECT_FALSE(at(1900, 2, 29).known());
    EXPECT_FALSE(at(9999, 12, 31, 23, 59, 59).plus_seconds(1).known());
    EXPECT_EQ(at(2024, 3, 1).plus_seconds(-1), at(2024, 2, 29, 23, 59, 59));
}

TEST(FileTime, DatesAsTypedOnACommandLine) {
    const struct {
        const char* text;
        FileTime expected;  // absent: the text is refused
    } cases[] = {
        {"2024-06-30", at(2024, 6, 30)},
        {"2024-06-30 14:05", at(2024, 6, 30, 14, 5)},
        {"2024-06-30T14:05:09", at(2024, 6, 30, 14, 5, 9)},
        {"2024-06-30T14:05:09Z", at(2024, 6, 30, 14, 5, 9)},
        {"2024-06-30T14:05:09.25Z", at(2024, 6, 30, 14, 5, 9, 2'500'000)},
        {"2024-06-30T14:05:09.123456789", at(2024, 6, 30, 14, 5, 9, 1'234'567)},
        {"2024-06-30T14:05+02:00", at(2024, 6, 30, 12, 5)},
        {"2024-06-30T01:00:00-0530", at(2024, 6, 30, 6, 30)},
        {"2024-01-01T00:30+01:00", at(2023, 12, 31, 23, 30)},
        {"2024-6-30", {}},
        {"2024-06-31", {}},
        {"2024-06-30T25:00", {}},
        {"2024-06-30T14", {}},
        {"2024-06-30T14:05:09.", {}},
        {"2024-06-30 14:05 UTC", {}},
        {"2024-06-30T14:05+2", {}},
        {"30/06/2024", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_date_text(c.text);
        if (!c.expected.known()) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(rfc3339_utc(*parsed), rfc3339_utc(c.expected));
    }
}

TEST(LocalTimeZone, NamesAndFixedOffsets) {
    const struct {
        const char* text;
        const char* name;  // nullptr: refused
    } cases[] = {
        {"UTC", "UTC"}, {"Z", "UTC"},         {"+00:00", "UTC"},   {"local", "local"}, {"+02:00", "+02:00"},
        {"-05:30", "-05:30"}, {"+0100", "+01:00"}, {"+2", "+02:00"}, {"-11", "-11:00"},  {"+14:00", "+14:00"},
        {"+14:01", nullptr},  {"+02:60", nullptr}, {"02:00", nullptr}, {"+", nullptr},     {"CET", nullptr},
        {"+2:00", nullptr},   {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto zone = LocalTimeZone::parse(c.text);
        ASSERT_EQ(zone.has_value(), c.name != nullptr);
        if (zone) {
            EXPECT_EQ(zone->name(), c.name);
        }
    }
    // A wall-clock time two hours east of UTC happened two hours earlier in UTC.
    EXPECT_EQ(LocalTimeZone::fixed(120).to_utc(at(2024, 1, 1, 1, 0)), at(2023, 12, 31, 23, 0));
    EXPECT_EQ(LocalTimeZone::fixed(-330).to_utc(at(2024, 1, 1)), at(2024, 1, 1, 5, 30));
    EXPECT_EQ(LocalTimeZone().to_utc(at(2024, 1, 1, 1, 0, 0, 5)), at(2024, 1, 1, 1, 0, 0, 5));
    EXPECT_FALSE(LocalTimeZone::fixed(60).to_utc(FileTime()).known());
}

TEST(LocalTimeZone, TheMachinesZoneFollowsItsDaylightSavingRules) {
    TARNVIK_REQUIRE_TIME_ZONE(berlin, "Europe/Berlin");
    const LocalTimeZone zone = LocalTimeZone::system();
    // Winter is one hour east of UTC, summer two; the fraction of the second stays.
    EXPECT_EQ(rfc3339_utc(zone.to_utc(at(2023, 1, 14, 10, 22, 33, 5'000'000))), "2023-01-14T09:22:33.5Z");
    EXPECT_EQ(rfc3339_utc(zone.to_utc(at(2023, 7, 14, 10, 22, 33))), "2023-07-14T08:22:33Z");
}

TEST(DateRange, BoundsAreInclusiveFromAndExclusiveBefore) {
    const DateRange all;
    EXPECT_TRUE(all.contains(FileTime()));  // no bound: nothing is left out, not even the undated
    const DateRange july{at(2023, 7, 1), at(2023, 8, 1)};
    EXPECT_TRUE(july.contains(at(2023, 7, 1)));
    EXPECT_TRUE(july.contains(at(2023, 7, 31, 23, 59, 59, 9'999'999)));
    EXPECT_FALSE(july.contains(at(2023, 8, 1)));
    EXPECT_FALSE(july.contains(at(2023, 6, 30, 23, 59, 59)));
    EXPECT_FALSE(july.contains(FileTime()));  // a file without the time cannot be told to lie inside
    const DateRange since{at(2023, 7, 1), {}};
    EXPECT_TRUE(since.contains(at(9999, 1, 1)));
    EXPECT_FALSE(since.contains(FileTime()));
}
