// Captures the event log for the life of a test: every entry goes to `lines` instead of
// standard error, and the log is given back to standard error afterwards.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/EventLog.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::testkit {

struct LogLine {
    int level;
    std::string component, message;
};

// A fixture with a captured log and a scratch folder.
class LogCapturingTest : public ::testing::Test {
protected:
    void SetUp() override {
        EventLog::instance().set_sink([this](int level, const std::string& c, const std::string& m) {
            lines.push_back({level, c, m});
        });
    }
    void TearDown() override { EventLog::instance().set_sink({}); }
    std::vector<LogLine> lines;
    TempDir dir;
};

}  // namespace tarnvik::testkit
