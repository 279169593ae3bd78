// Outcome of one deep scan: how far it swept, the files it carved and the blocks it could not read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "deep/CarvedFile.h"

namespace tarnvik::scan {

// A block that stayed unreadable after every attempt.
struct DefectRegion {
    std::uint64_t offset = 0;      // start of the block
    std::uint64_t length = 0;      // bytes requested for the block
    std::uint32_t error_code = 0;  // os_error of the last attempt

    bool operator==(const DefectRegion&) const = default;
};

enum class DeepScanStatus : std::int32_t {
    Completed = 0,     // swept to the end
    LimitReached = 1,  // stopped at stop_offset
    Failed = 2,        // the run did not return normally
    Cancelled = 3,
};

inline const char* deep_scan_status_name(DeepScanStatus s) {
    switch (s) {
    case DeepScanStatus::Completed: return "Completed";
    case DeepScanStatus::LimitReached: return "LimitReached";
    case DeepScanStatus::Failed: return "Failed";
    case DeepScanStatus::Cancelled: return "Cancelled";
    }
    return "Failed";
}

struct DeepScanResult {
    DeepScanStatus status = DeepScanStatus::Failed;
    std::uint64_t bytes_swept = 0;  // for Cancelled and LimitReached: start of the first block not swept
    std::uint64_t bytes_total = 0;
    std::vector<CarvedFile> carved;     // in carving order, restored files first
    std::vector<DefectRegion> defects;  // in sweep order, restored regions first
    // Failed: why, for people, when the sweep knows (a refused checkpoint, a source that
    // disappeared); empty otherwise.
    std::string failure;
    bool source_gone = false;  // the source disappeared: nothing after bytes_swept was read
};

}  // namespace tarnvik::scan
