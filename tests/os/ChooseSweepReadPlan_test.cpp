// The read plan of a sweep from a drive's queue: one stream of large reads where the head seeks.
#include <gtest/gtest.h>

#include "os/ChooseSweepReadPlan.h"

using namespace tarnvik;

TEST(ChooseSweepReadPlan, FromTheDrivesQueue) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    struct Case {
        const char* what;
        os::DriveQueue queue;
        std::size_t reads_in_flight;
        std::uint64_t read_size;
    };
    // For a disk the read size is 16 MiB rounded up to whole requests: 13 * 1280 KiB is 16.25 MiB
    // where 12 would give only 15, and 3 MiB requests give 18. A request size of 0, of 1000000
    // bytes (no multiple of 512) or of 256 MiB is set aside and plain 16 MiB used. The solid state
    // cases expect a read size of 0.
    const Case cases[] = {
        {"disk, 1280 KiB requests", {true, 1280 * 1024, 1}, 2, 13 * 1280 * 1024},
        {"disk, 3 MiB requests", {true, 3 * kMiB, 1}, 2, 18 * kMiB},
        {"disk, 512 KiB requests", {true, 512 * 1024, 1}, 2, 16 * kMiB},
        {"disk, requests unknown", {true, 0, 0}, 2, 16 * kMiB},
        {"disk, requests not whole blocks", {true, 1000 * 1000, 1}, 2, 16 * kMiB},
        {"disk taking huge requests", {true, 256 * kMiB, 1}, 2, 16 * kMiB},
        {"single-queue solid state", {false, 1280 * 1024, 1}, 2, 0},
        {"multi-queue NVMe", {false, 128 * 1024, 16}, 0, 0},
        {"nothing known", {false, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        const auto plan = os::choose_sweep_read_plan(c.queue);
        EXPECT_EQ(plan.reads_in_flight, c.reads_in_flight) << c.what;
        EXPECT_EQ(plan.read_size, c.read_size) << c.what;
    }
}
