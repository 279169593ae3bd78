/*
 * Checks the time options while the command line is parsed, then turns the stored text into a date
 * range and a time zone, and writes an entry's times as JSON. The validators and the later
 * conversions use the same parse functions, so text that passed the check converts afterwards.
 */
#include "cli/TimeOptions.h"

#include "cli/JsonObjectText.h"

namespace tarnvik::cli {
namespace {

CLI::Validator date_validator() {
    // CLI11 takes an empty string from a validator as acceptance and any other as the error
    // message.
    return CLI::Validator(
        [](std::string& text) {
            return parse_date_text(text) ? std::string()
                                         : "not a date: " + text + " (YYYY-MM-DD, optionally with HH:MM[:SS] and an offset)";
        },
        "DATE");
}

CLI::Validator zone_validator() {
    return CLI::Validator(
        [](std::string& text) {
            return LocalTimeZone::parse(text) ? std::string()
                                              : "not a time zone: " + text + " (UTC, local, or an offset such as +02:00)";
        },
        "ZONE");
}

// An unknown time still writes its key, as null, so readers find the same keys for every entry.
void add_time(JsonObjectText& object, const char* key, FileTime t) {
    if (t.known()) object.add(key, rfc3339_utc(t));
    else object.add_null(key);
}

}  // namespace

DateRange TimeOptions::modified() const {
    DateRange range;
    // An option left out stays empty and leaves its bound absent, so that side of the range is
    // open.
    if (!newer.empty()) range.from = parse_date_text(newer).value_or(FileTime());
    if (!older.empty()) range.before = parse_date_text(older).value_or(FileTime());
    return range;
}

LocalTimeZone TimeOptions::zone() const { return LocalTimeZone::parse(fat_timezone).value_or(LocalTimeZone()); }

void add_time_options(CLI::App& cmd, TimeOptions& options) {
    cmd.add_option("--newer", options.newer,
                   "Only entries modified at DATE or later (YYYY-MM-DD, or with HH:MM[:SS]; UTC unless an "
                   "offset such as +02:00 follows)")
        ->check(date_validator());
    cmd.add_option("--older", options.older, "Only entries modified before DATE (as for --newer)")
        ->check(date_validator());
    cmd.add_option("--fat-timezone", options.fat_timezone,
                   "The time zone of times stored without one (FAT, and exFAT without an offset): UTC "
                   "(the default), local (this machine's), or an offset such as +02:00")
        ->check(zone_validator());
}

// "changed" is left out altogether without with_changed, rather than written as null.
void add_times_json(JsonObjectText& object, const scan::FileTimes& times, bool with_changed) {
    add_time(object, "modified", times.modified);
    add_time(object, "created", times.created);
    add_time(object, "accessed", times.accessed);
    if (with_changed) add_time(object, "changed", times.changed);
}

}  // namespace tarnvik::cli
