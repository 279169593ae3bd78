// Life cycle of a deep-scan session as its owner sees it.
#pragma once

#include <cstdint>

namespace tarnvik::scan {

enum class ScanState : std::int32_t {
    Idle = 0,
    Scanning = 1,
    Paused = 2,
    Completed = 3,
    Cancelled = 4,
    Incomplete = 5,  // stopped at stop_offset
    Failed = 6,
};

inline bool is_final(ScanState s) {
    return s == ScanState::Completed || s == ScanState::Cancelled || s == ScanState::Incomplete ||
           s == ScanState::Failed;
}

inline const char* scan_state_name(ScanState s) {
    switch (s) {
    case ScanState::Idle: return "Idle";
    case ScanState::Scanning: return "Scanning";
    case ScanState::Paused: return "Paused";
    case ScanState::Completed: return "Completed";
    case ScanState::Cancelled: return "Cancelled";
    case ScanState::Incomplete: return "Incomplete";
    case ScanState::Failed: return "Failed";
    }
    return "Failed";
}

}  // namespace tarnvik::scan
