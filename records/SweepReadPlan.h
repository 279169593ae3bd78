// How one long pass over a source in offset order reads it fastest, as the platform judges the
// device: how many reads are in flight at once and how large each is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvik::dal {

struct SweepReadPlan {
    std::size_t reads_in_flight = 0;  // 0: as many as the reader has threads
    std::uint64_t read_size = 0;      // bytes per read; 0: the reader's own size
};

}  // namespace tarnvik::dal
