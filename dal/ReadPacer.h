// How large the next read of a source may be so that it takes a fraction of a second at most,
// whatever the source's speed: the rate of the reads so far (the bytes of each over the time
// it took, waiting for the others included) times a target time, in whole sectors, between
// one sector and the largest read the caller makes. A job that reads in such pieces and asks
// whether to stop between them answers a stop within about the target time, also on a source
// that gives a megabit a second. The first read is small; on a fast source the next ones are
// the caller's largest after a few. Shared by the threads that read one source.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tarnvik::dal {

class ReadPacer {
public:
    static constexpr std::chrono::milliseconds kTarget{200};
    static constexpr std::uint64_t kFirstRead = 32 * 1024;

    ReadPacer(std::uint32_t sector, std::uint64_t largest, std::chrono::microseconds target = kTarget);

    // Whole sectors, at least one, at most largest.
    std::uint64_t next_size() const;
    // A read of bytes that took elapsed_us (0: a source that does not time its reads, taken as
    // instant); reads that gave nothing leave the rate alone.
    void record(std::uint64_t bytes, std::int64_t elapsed_us);

private:
    std::uint64_t sector_;
    std::uint64_t largest_;
    double target_seconds_;
    std::atomic<double> rate_{0.0};  // bytes per second; 0 until a read was timed
    // The largest read recorded: no size handed out is more than twice it, so that a stretch
    // that reads fast (from memory, say) is not followed by one huge read of a slow medium.
    std::atomic<std::uint64_t> largest_read_{0};
};

}  // namespace tarnvik::dal
