// Sweep rate over the last 30 seconds and the time left, from one sample per progress report
// (the sweep reports after every piece).
#pragma once

#include <cstdint>
#include <deque>

#include "deep/ScanProgress.h"

namespace tarnvik::scan {

class RateEstimator {
public:
    static constexpr std::int64_t kWindow = 30'000'000'000;  // nanoseconds

    // Adds a sample taken at now_ns (monotonic) and returns the full progress record.
    ScanProgress update(std::uint64_t bytes_done, std::uint64_t bytes_total, std::int64_t now_ns);
    // The same with the steady clock.
    ScanProgress update(std::uint64_t bytes_done, std::uint64_t bytes_total);

private:
    struct Sample {
        std::int64_t time;
        std::uint64_t bytes;
    };
    std::deque<Sample> samples_;  // oldest first; each sample is dropped once, so work is constant on average
};

}  // namespace tarnvik::scan
