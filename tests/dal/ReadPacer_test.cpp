// Read sizes that keep each read of a source within a fraction of a second: small while the
// speed is unknown, growing at most twofold, falling as soon as the reads slow down, and kept
// down for a while by a slow read, whatever fast reads (from a cache) come after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dal/ReadPacer.h"

using tarnvik::dal::ReadPacer;

namespace {
constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;
}  // namespace

TEST(ReadPacer, SizesFollowTheMeasuredRate) {
    struct Step {
        std::uint64_t read;    // bytes of the read recorded
        std::int64_t took_us;  // how long it took
        std::uint64_t next;    // the size handed out after it
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // A fast source: the size doubles from 32 KiB to the largest.
        {"fast", {{32 * KiB, 10, 64 * KiB}, {64 * KiB, 20, 128 * KiB}, {128 * KiB, 40, 256 * KiB},
                  {256 * KiB, 80, 512 * KiB}, {512 * KiB, 160, MiB}, {MiB, 300, MiB}}},
        // Two megabits a second (250 000 bytes): 200 ms of it is 50 000 bytes, 97 sectors.
        {"two megabits a second", {{32 * KiB, 131072, 49664}, {49664, 198656, 49664}}},
        // Slower than that, the reads stay at 32 KiB, the least that goes to the medium unbuffered.
        {"a megabit a second", {{32 * KiB, 262144, 32 * KiB}}},
        // Fast, then slow: the size falls at once.
        {"turns slow", {{32 * KiB, 10, 64 * KiB}, {64 * KiB, 20, 128 * KiB}, {128 * KiB, 524288, 49664}}},
        // Slow, then fast (a stretch in a cache below the source): the slow read keeps the sizes down.
        {"fast after slow", {{32 * KiB, 131072, 49664}, {49664, 10, 49664}, {32 * KiB, 10, 49664}}},
        // A source that does not time its reads counts as instant.
        {"untimed", {{32 * KiB, 0, 64 * KiB}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReadPacer pacer(512, MiB);
        EXPECT_EQ(pacer.next_size(), ReadPacer::kFirstRead);
        for (const auto& s : c.steps) {
            pacer.record(s.read, s.took_us);
            EXPECT_EQ(pacer.next_size(), s.next) << s.read << " bytes in " << s.took_us << " us";
        }
    }
}

TEST(ReadPacer, WholeSectorsBetween32KiBAndTheLargest) {
    ReadPacer pacer(4096, 10000);  // the largest is cut to whole sectors, and is below 32 KiB
    pacer.record(4096, 1000000000);  // 4 KiB in 1000 s
    EXPECT_EQ(pacer.next_size(), 8192u);
    ReadPacer slow(4096, 1024 * KiB);
    slow.record(4096, 1000000000);
    EXPECT_EQ(slow.next_size(), 32 * KiB);
    ReadPacer nothing(512, MiB);
    nothing.record(0, 5000000);  // a failed read says nothing of the rate
    EXPECT_EQ(nothing.next_size(), ReadPacer::kFirstRead);
}

// Threads reading one source at once take turns only where the smallest read already takes
// longer than the target: there a stop would otherwise wait for every read in flight.
TEST(ReadPacer, ReadsTakeTurnsOnlyOnASourceTooSlowForTheSmallestRead) {
    struct Case {
        const char* what;
        std::int64_t took_us;  // of a 32 KiB read; -1: none recorded
        bool turns;
    };
    const Case cases[] = {
        {"speed unknown", -1, false},
        {"two megabits a second", 131072, false},
        {"a megabit a second", 262144, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReadPacer pacer(512, MiB);
        if (c.took_us >= 0) pacer.record(32 * KiB, c.took_us);
        bool waited = true;
        auto first = pacer.turn(waited);
        EXPECT_FALSE(waited);
        EXPECT_EQ(first.owns_lock(), c.turns);
        // A second reader meanwhile: it waits for the first only when reads take turns.
        std::atomic<bool> second_waited{false};
        std::atomic<bool> second_through{false};
        std::thread second([&] {
            bool w = false;
            const auto turn = pacer.turn(w);
            second_waited = w;
            second_through = true;
        });
        if (c.turns) {
            // It cannot get through while the first holds its turn.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(second_through.load());
            first.unlock();
        }
        second.join();  // without turns, it goes through while the first still reads
        EXPECT_EQ(second_waited.load(), c.turns);
    }
}
