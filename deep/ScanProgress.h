// How far a deep scan has come, with a rate over the last 30 seconds and a time estimate.
#pragma once

#include <cstdint>

namespace tarnvik::scan {

struct ScanProgress {
    std::uint64_t bytes_done = 0;  // offset up to which the source has been swept
    std::uint64_t bytes_total = 0;
    double percent = 0.0;           // 0 when bytes_total is 0
    double bytes_per_second = 0.0;  // 0 when it cannot be computed
    std::uint64_t eta_seconds = 0;  // meaningful only when eta_valid
    bool eta_valid = false;
};

}  // namespace tarnvik::scan
