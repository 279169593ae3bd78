// The rate of a long job over the last 30 seconds and the time it has left, from one sample per
// progress report: the one estimate behind every rate and time left the programs show (the
// deep scan's sweep, a clone's passes and read-back, a recovery of many files).
#pragma once

#include <cstdint>
#include <deque>

namespace tarnvik {

struct RateEstimate {
    double percent = 0.0;           // of the total; 0 when the total is 0
    double bytes_per_second = 0.0;  // 0 when it cannot be computed
    std::uint64_t eta_seconds = 0;  // meaningful only when eta_valid
    bool eta_valid = false;
};

class RateEstimator {
public:
    static constexpr std::int64_t kWindow = 30'000'000'000;  // nanoseconds

    // Adds a sample taken at now_ns (monotonic). Only the bytes done within the window count,
    // so bytes done before the first sample (a resumed job's) never inflate the rate.
    RateEstimate update(std::uint64_t bytes_done, std::uint64_t bytes_total, std::int64_t now_ns);
    // The same with the steady clock.
    RateEstimate update(std::uint64_t bytes_done, std::uint64_t bytes_total);
    // Forgets every sample: the next phase of a job, counted from zero, has a rate of its own.
    void restart() { samples_.clear(); }

private:
    struct Sample {
        std::int64_t time;
        std::uint64_t bytes;
    };
    std::deque<Sample> samples_;  // oldest first; each sample is dropped once, so work is constant on average
};

}  // namespace tarnvik
