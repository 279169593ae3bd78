// The carved-range list against the walk it stands for: a position is inside when some range
// added so far, in carving order, holds it. Ranges arrive mostly in order (as files are carved),
// some before earlier ones, overlapping, touching, or reaching the end of the address space.
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "deep/CarvedRangeList.h"

namespace tarnvik::scan {
namespace {

constexpr std::uint64_t kMax = ~0ULL;

bool walk_contains(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& added, std::uint64_t p) {
    for (auto [start, length] : added)
        if (p >= start && p - start < length) return true;
    return false;
}

TEST(CarvedRangeList, AnswersAsAWalkOverEveryRangeAdded) {
    std::mt19937_64 rng(11);
    for (int round = 0; round < 40; ++round) {
        CarvedRangeList list;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> added;
        std::uint64_t next = rng() % 100;
        for (int i = 0; i < 200; ++i) {
            std::uint64_t start = 0, length = 0;
            switch (rng() % 8) {
            case 0: start = rng() % (next + 50); length = 1 + rng() % 60; break;  // before or over earlier ones
            case 1: start = next; length = 1 + rng() % 40; break;                  // touching the last one
            case 2: start = rng() % (next + 1); length = 0; break;                 // empty: adds nothing
            case 3: start = kMax - rng() % 30; length = kMax; break;               // reaching the end
            default: start = next + 1 + rng() % 20; length = 1 + rng() % 40; break;  // the usual: after them
            }
            list.add(start, length);
            added.emplace_back(start, length);
            if (start < kMax / 2) next = std::max(next, start + length);
            for (int q = 0; q < 20; ++q) {
                const std::uint64_t p = q < 18 ? rng() % (next + 60) : kMax - 1 - rng() % 40;  // ends stop short of 2^64
                ASSERT_EQ(list.contains(p), walk_contains(added, p)) << "round " << round << " add " << i << " at " << p;
            }
        }
    }
}

}  // namespace
}  // namespace tarnvik::scan
