// The way a long sweep in offset order reads a drive fastest, from what the platform layer
// learnt about the drive's queue.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/SweepReadPlan.h"

namespace tarnvik::os {

struct DriveQueue {
    bool seek_penalty = false;             // a head that moves: rotating disks, and what stacks on them
    std::uint64_t max_transfer_bytes = 0;  // the largest request the drive takes; 0: unknown
    std::size_t hardware_queues = 0;       // 0: unknown
};

// A drive with a seek penalty is read as one stream in offset order, in large reads, the next
// one queued as read-ahead while the current one is transferred: reads at offsets far apart in
// flight together make its head travel between them. A drive without one keeps the parallel
// reads of an image file, but a single queue serves them one by one, so there no more are sent
// than it can keep busy.
dal::SweepReadPlan choose_sweep_read_plan(const DriveQueue& queue);

}  // namespace tarnvik::os
