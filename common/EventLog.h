// Process-wide event log: one line per entry, to standard error unless a sink is installed.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace tarnvik {

enum LogLevel : int { Debug = 0, Info = 1, Warn = 2, Error = 3, Security = 4 };

class EventLog {
public:
    using Sink = std::function<void(int level, const std::string& component, const std::string& message)>;

    static EventLog& instance();

    // Holds the mutex for the whole call. With no sink the line
    // "[UTC time] [LEVEL] [component] message\n" goes to standard error.
    void log(int level, std::string_view component, std::string_view message);

    // Replaces the sink; an empty function restores standard error.
    void set_sink(Sink sink);

    static const char* level_name(int level);
    static std::string format_line(int level, std::string_view component, std::string_view message);

private:
    EventLog() = default;
    std::mutex mutex_;
    Sink sink_;
};

inline void log_event(int level, std::string_view component, std::string_view message) {
    EventLog::instance().log(level, component, message);
}

}  // namespace tarnvik
