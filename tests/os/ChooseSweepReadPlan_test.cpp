// The read plan of a sweep from a drive's queue: one large read at a time where the head seeks.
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
    const Case cases[] = {
        {"disk, 1280 KiB requests", {true, 1280 * 1024, 1}, 1, 8 * kMiB},
        {"disk, requests unknown", {true, 0, 0}, 1, 8 * kMiB},
        {"disk taking 12 MiB requests", {true, 12 * kMiB + 1, 1}, 1, 13 * kMiB},
        {"disk taking huge requests", {true, 256 * kMiB, 1}, 1, 16 * kMiB},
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
