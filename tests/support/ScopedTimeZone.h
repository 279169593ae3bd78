// The time zone of the machine as the C library sees it, set through TZ for the length of a
// test and restored after. Only POSIX systems read a zone's IANA name ("Europe/Berlin") from TZ;
// elsewhere nothing is changed and set() is false, so that the test can skip.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarnvik::testkit {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* iana_name) {
#ifndef _WIN32
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", iana_name, 1);
        ::tzset();
        set_ = true;
#else
        (void)iana_name;
#endif
    }
    ~ScopedTimeZone() {
#ifndef _WIN32
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
#endif
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    bool set() const { return set_; }

private:
    std::optional<std::string> old_;
    bool set_ = false;
};

}  // namespace tarnvik::testkit

// Declares a ScopedTimeZone named var for the zone, skipping the test where it cannot be set.
#define TARNVIK_REQUIRE_TIME_ZONE(var, zone)      \
    ::tarnvik::testkit::ScopedTimeZone var(zone); \
    if (!var.set()) GTEST_SKIP() << "the machine's zone is set through TZ on POSIX systems only"
