#include "deep/RateEstimator.h"

#include <chrono>

namespace tarnvik::scan {

ScanProgress RateEstimator::update(std::uint64_t bytes_done, std::uint64_t bytes_total, std::int64_t now_ns) {
    samples_.push_back({now_ns, bytes_done});
    while (samples_.size() > 1 && samples_.front().time < now_ns - kWindow) samples_.pop_front();

    ScanProgress p;
    p.bytes_done = bytes_done;
    p.bytes_total = bytes_total;
    p.percent = bytes_total ? static_cast<double>(bytes_done) / static_cast<double>(bytes_total) * 100.0 : 0.0;
    if (samples_.size() >= 2) {
        const Sample& oldest = samples_.front();
        const Sample& newest = samples_.back();
        const double elapsed = static_cast<double>(newest.time - oldest.time) / 1e9;
        if (elapsed > 0 && newest.bytes >= oldest.bytes)
            p.bytes_per_second = static_cast<double>(newest.bytes - oldest.bytes) / elapsed;
    }
    if (p.bytes_per_second > 0 && bytes_total >= bytes_done) {
        p.eta_seconds = static_cast<std::uint64_t>(static_cast<double>(bytes_total - bytes_done) / p.bytes_per_second);
        p.eta_valid = true;
    }
    return p;
}

ScanProgress RateEstimator::update(std::uint64_t bytes_done, std::uint64_t bytes_total) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return update(bytes_done, bytes_total,
                  static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

}  // namespace tarnvik::scan
