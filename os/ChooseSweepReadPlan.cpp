#include "os/ChooseSweepReadPlan.h"

#include <algorithm>

namespace tarnvik::os {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// Reads this large keep a disk streaming: the time between two of them is small beside the
// transfer. The sweep holds up to 16 pieces at once, which bounds the size from above.
constexpr std::uint64_t kSeekingReadSize = 8 * kMiB;
constexpr std::uint64_t kLargestReadSize = 16 * kMiB;
// A single queue takes one request after another: a second read in flight keeps it from idling
// while the first one's piece is handed over, more only wait in line.
constexpr std::size_t kSingleQueueReads = 2;

}  // namespace

dal::SweepReadPlan choose_sweep_read_plan(const DriveQueue& queue) {
    dal::SweepReadPlan plan;
    if (queue.seek_penalty) {
        plan.reads_in_flight = 1;
        // Never smaller than one of the drive's largest requests, in whole MiB.
        const std::uint64_t request = (queue.max_transfer_bytes + kMiB - 1) / kMiB * kMiB;
        plan.read_size = std::clamp(request, kSeekingReadSize, kLargestReadSize);
        return plan;
    }
    if (queue.hardware_queues == 1) plan.reads_in_flight = kSingleQueueReads;
    return plan;
}

}  // namespace tarnvik::os
