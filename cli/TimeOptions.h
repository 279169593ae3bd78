// The options of the commands that list or recover quick-scan entries by their times: --newer
// and --older (by modification time) and --fat-timezone (how times stored without a zone are
// read), and the JSON of an entry's times.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "common/DateRange.h"
#include "common/LocalTimeZone.h"
#include "scan/FileTimes.h"

namespace tarnvik::cli {

class JsonObjectText;

struct TimeOptions {
    std::string newer;
    std::string older;
    std::string fat_timezone = "UTC";

    // Valid once CLI11 has checked the options.
    DateRange modified() const;
    LocalTimeZone zone() const;
};

// Adds --newer, --older and --fat-timezone to cmd; values that do not read are bad arguments.
void add_time_options(CLI::App& cmd, TimeOptions& options);

// {"modified": ..., "created": ..., "accessed": ...} as RFC 3339 UTC strings or null, with
// "changed" too when with_changed is set.
void add_times_json(JsonObjectText& object, const scan::FileTimes& times, bool with_changed);

}  // namespace tarnvik::cli
