// The event log's line format and sink.
#include <gtest/gtest.h>

#include <regex>

#include "common/EventLog.h"

using tarnvik::EventLog;

TEST(EventLog, LineFormat) {
    // The time comes from the clock, so only its shape is matched; level 4 must appear as
    // SECURITY.
    const std::string line = EventLog::format_line(4, "FileTarget", "refused");
    EXPECT_TRUE(
        std::regex_match(line,
                         std::regex(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] \[SECURITY\] \[FileTarget\] refused\n)")))
        << line;
}

TEST(EventLog, LevelNames) {
    const char* expected[] = {"DEBUG", "INFO", "WARN", "ERROR", "SECURITY", "UNKNOWN"};
    // Index 5 is the first value past the named levels.
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(EventLog::level_name(i), expected[i]);
    EXPECT_STREQ(EventLog::level_name(-1), "UNKNOWN");
}

TEST(EventLog, SinkReceivesEntries) {
    std::vector<std::string> seen;
    EventLog::instance().set_sink(
        [&](int level, const std::string& c, const std::string& m) { seen.push_back(std::to_string(level) + c + m); });
    tarnvik::log_event(3, "Cloner", "x");
    // The sink holds a reference to the local vector, and the log instance outlives this test. It
    // is cleared before the ASSERT, which returns early on failure and would otherwise leave the
    // sink installed.
    EventLog::instance().set_sink({});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "3Clonerx");
}
