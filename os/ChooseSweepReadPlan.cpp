#include "os/ChooseSweepReadPlan.h"

namespace tarnvik::os {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// Reads this large keep a disk streaming: the time between two of them is small beside the
// transfer. The sweep holds at most 64 MiB of pieces, so four of them fit.
constexpr std::uint64_t kSeekingReadSize = 16 * kMiB;
constexpr std::uint64_t kBlock = 4096;
// The piece being read and the one after it: one stream in offset order whose next request is
// queued before the current one ends, so the drive never waits for the sweep between them.
// A single queue gains nothing from more either: they only wait in line.
constexpr std::size_t kSequentialReads = 2;

}  // namespace

dal::SweepReadPlan choose_sweep_read_plan(const DriveQueue& queue) {
    dal::SweepReadPlan plan;
    if (queue.seek_penalty) {
        plan.reads_in_flight = kSequentialReads;
        // Whole multiples of the drive's largest request, so that none of them comes short.
        const std::uint64_t request = queue.max_transfer_bytes;
        plan.read_size = kSeekingReadSize;
        if (request >= kBlock && request % kBlock == 0 && request < kSeekingReadSize)
            plan.read_size = (kSeekingReadSize + request - 1) / request * request;
        return plan;
    }
    if (queue.hardware_queues == 1) plan.reads_in_flight = kSequentialReads;
    return plan;
}

}  // namespace tarnvik::os
