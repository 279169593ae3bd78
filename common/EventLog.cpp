/*
 * Writes log entries one at a time through a single shared object. Each call to log takes the
 * mutex, then either hands the separate parts to the installed sink or formats a line for standard
 * error. set_sink takes the same mutex, so a sink is never replaced while it runs.
 */
#include "common/EventLog.h"

#include <chrono>
#include <cstdio>

namespace tarnvik {

EventLog& EventLog::instance() {
    // Built on first use, which the language makes safe between threads.
    static EventLog log;
    return log;
}

const char* EventLog::level_name(int level) {
    switch (level) {
    case Debug: return "DEBUG";
    case Info: return "INFO";
    case Warn: return "WARN";
    case Error: return "ERROR";
    case Security: return "SECURITY";
    default: return "UNKNOWN";
    }
}

std::string EventLog::format_line(int level, std::string_view component, std::string_view message) {
    // Calendar fields from the system clock without the platform's gmtime variants.
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day ymd{day};
    // Subtracting the day's midnight from the current second leaves the time of day in UTC.
    const hh_mm_ss<seconds> tod{now - day};
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long>(tod.hours().count()), static_cast<long>(tod.minutes().count()),
                  static_cast<long>(tod.seconds().count()));
    std::string line;
    line.reserve(48 + component.size() + message.size());
    line += '[';
    line += stamp;
    line += "] [";
    line += level_name(level);
    line += "] [";
    line += component;
    line += "] ";
    line += message;
    line += '\n';
    return line;
}

void EventLog::log(int level, std::string_view component, std::string_view message) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The sink runs with the mutex held, and the mutex is not recursive, so a sink must not call
    // log or set_sink itself.
    if (sink_) {
        sink_(level, std::string(component), std::string(message));
        return;
    }
    std::string line = format_line(level, component, message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void EventLog::set_sink(Sink sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

}  // namespace tarnvik
