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
            const unsigned kind = rng() % 8;
            std::uint64_t start = next + 1 + rng() % 20;  // the usual: after the ranges before
            std::uint64_t length = 1 + rng() % 40;
            if (kind == 0) start = rng() % (next + 50);  // before or over earlier ones
            if (kind == 1) start = next;                 // touching the last one
            if (kind == 2) length = 0;                   // empty: adds nothing
            if (kind == 3) {                             // reaching the end of the address space
                start = kMax - rng() % 30;
                length = kMax;
            }
            list.add(start, length);
            added.emplace_back(start, length);
            if (start < kMax / 2) next = std::max(next, start + length);
            for (int q = 0; q < 20; ++q) {
                // Near the end too, where the ends stop short of 2^64.
                const std::uint64_t p = q < 18 ? rng() % (next + 60) : kMax - 1 - rng() % 40;
                ASSERT_EQ(list.contains(p), walk_contains(added, p))
                    << "round " << round << " add " << i << " at " << p;
            }
        }
    }
}

}  // namespace
}  // namespace tarnvik::scan
