// How large the next read of a source may be so that it takes a fraction of a second at most,
// whatever the source's speed: the slowest rate of the reads of the last few seconds (the bytes
// of each over the time it took, waiting for the others included) times a target time, in whole
// sectors, between 32 KiB and the largest read the caller makes. The slowest rather than the
// latest, because a slow source can answer part of its reads from a cache (its own, or the page
// cache of a file below a loop device) and those say nothing of the next one. A job that reads in
// such pieces and asks whether to stop between them answers a stop within about the target time,
// also on a source that gives a megabit a second. The first read is small; on a fast source the
// next ones double up to the caller's largest. Shared by the threads that read one source.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace tarnvik::dal {

class ReadPacer {
public:
    static constexpr std::chrono::milliseconds kTarget{200};
    static constexpr std::uint64_t kFirstRead = 32 * 1024;
    // How long a slow read keeps the sizes down.
    static constexpr std::chrono::seconds kMemory{5};

    ReadPacer(std::uint32_t sector, std::uint64_t largest, std::chrono::microseconds target = kTarget);

    // Whole sectors, at least kFirstRead (or largest, when that is less), at most largest: reads
    // that small go to the medium unbuffered, where a cached one would tell nothing of its speed.
    std::uint64_t next_size() const;
    // A read of bytes that took elapsed_us (0: a source that does not time its reads, taken as
    // instant); reads that gave nothing leave the rate alone.
    void record(std::uint64_t bytes, std::int64_t elapsed_us);
    // For threads that read at once: held over one read. On a source so slow that even the
    // smallest read takes longer than the target, it lets one read through at a time (reads in
    // parallel would share the source's speed, and a stop would wait for all of them, which no
    // signal can cut short on a block device); otherwise it holds nothing. waited tells whether
    // the caller had to wait for its turn (a stop may have come meanwhile).
    std::unique_lock<std::mutex> turn(bool& waited) const;

private:
    using Clock = std::chrono::steady_clock;
    struct Sample {
        Clock::time_point at;
        double rate;  // bytes per second
    };

    std::uint64_t smallest() const;
    // The slowest rate of the samples kept; mutex_ held.
    std::optional<double> slowest_rate() const;

    std::uint64_t sector_;
    std::uint64_t largest_;
    double target_seconds_;
    mutable std::mutex mutex_;
    mutable std::mutex turn_;  // see turn()
    std::deque<Sample> samples_;  // of the last kMemory, oldest first
    // The largest read recorded: no size handed out is more than twice it, so that a stretch that
    // reads fast is not followed by one huge read of a slow medium.
    std::uint64_t largest_read_ = 0;
};

}  // namespace tarnvik::dal
