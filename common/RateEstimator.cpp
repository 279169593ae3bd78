/*
 * Keeps a sliding window of samples and derives rate and time left from its two ends. Each update
 * adds a sample, drops those that are too old, and computes a fresh estimate.
 */
#include "common/RateEstimator.h"

#include <chrono>

namespace tarnvik {

RateEstimate RateEstimator::update(std::uint64_t bytes_done, std::uint64_t bytes_total, std::int64_t now_ns) {
    samples_.push_back({now_ns, bytes_done});
    while (samples_.size() > 1 && samples_.front().time < now_ns - kWindow) samples_.pop_front();

    RateEstimate e;
    e.percent = bytes_total ? static_cast<double>(bytes_done) / static_cast<double>(bytes_total) * 100.0 : 0.0;
    // After a pause longer than the window just the new sample is left, so the rate is 0 until the
    // next one.
    if (samples_.size() >= 2) {
        const Sample& oldest = samples_.front();
        const Sample& newest = samples_.back();
        const double elapsed = static_cast<double>(newest.time - oldest.time) / 1e9;
        // Equal times would divide by zero, and a falling byte count would wrap around in the
        // unsigned subtraction.
        if (elapsed > 0 && newest.bytes >= oldest.bytes)
            e.bytes_per_second = static_cast<double>(newest.bytes - oldest.bytes) / elapsed;
    }
    if (e.bytes_per_second > 0 && bytes_total >= bytes_done) {
        // With 300 bytes done in 10 seconds and 600 to go, the rate is 30 and the time left 20
        // seconds.
        e.eta_seconds = static_cast<std::uint64_t>(static_cast<double>(bytes_total - bytes_done) / e.bytes_per_second);
        e.eta_valid = true;
    }
    return e;
}

RateEstimate RateEstimator::update(std::uint64_t bytes_done, std::uint64_t bytes_total) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return update(bytes_done, bytes_total,
                  static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

}  // namespace tarnvik
