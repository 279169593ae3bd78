/*
 * Turns the timings of recent reads into the size of the next one. Callers ask next_size, read,
 * then pass the result to record, whose samples drive both the next size and whether turn makes
 * parallel readers queue.
 */
#include "dal/ReadPacer.h"

#include <algorithm>

namespace tarnvik::dal {

ReadPacer::ReadPacer(std::uint32_t sector, std::uint64_t largest, std::chrono::microseconds target)
    : sector_(sector ? sector : 512),
      largest_(std::max<std::uint64_t>(sector_, largest / sector_ * sector_)),
      target_seconds_(std::chrono::duration<double>(target).count()) {}

std::uint64_t ReadPacer::smallest() const {
    return std::min(largest_, std::max<std::uint64_t>(sector_, kFirstRead / sector_ * sector_));
}

std::optional<double> ReadPacer::slowest_rate() const {
    if (samples_.empty()) return std::nullopt;
    double slowest = samples_.front().rate;
    for (const auto& s : samples_) slowest = std::min(slowest, s.rate);
    return slowest;
}

std::uint64_t ReadPacer::next_size() const {
    std::lock_guard lock(mutex_);
    double want = static_cast<double>(kFirstRead);
    if (const auto slowest = slowest_rate()) want = *slowest * target_seconds_;
    // Before anything is recorded this cap is 64 KiB; after a 1 MiB read it is 2 MiB.
    const std::uint64_t grown = 2 * std::max(largest_read_, kFirstRead);
    want = std::min({want, static_cast<double>(largest_), static_cast<double>(grown)});
    const auto bytes = static_cast<std::uint64_t>(want);
    // A slowest rate of 1,000,000 bytes per second and a 0.2 s target want 200,000 bytes, which
    // 512-byte sectors round down to 199,680.
    return std::clamp<std::uint64_t>(bytes / sector_ * sector_, smallest(), largest_);
}

std::unique_lock<std::mutex> ReadPacer::turn(bool& waited) const {
    waited = false;
    {
        std::lock_guard lock(mutex_);
        const auto slowest = slowest_rate();
        // An empty lock means no queueing. mutex_ is released before turn_ is waited for, so
        // record and next_size keep working meanwhile.
        if (!slowest || *slowest * target_seconds_ >= static_cast<double>(smallest())) return {};
    }
    // Tried first without blocking, so that waited is set only when another thread holds the turn.
    std::unique_lock lock(turn_, std::try_to_lock);
    if (lock.owns_lock()) return lock;
    waited = true;
    lock.lock();
    return lock;
}

void ReadPacer::record(std::uint64_t bytes, std::int64_t elapsed_us) {
    if (bytes == 0) return;
    // A source that does not time its reads (memory) answers at once.
    const double rate = static_cast<double>(bytes) * 1e6 / static_cast<double>(std::max<std::int64_t>(elapsed_us, 1));
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    largest_read_ = std::max(largest_read_, bytes);
    samples_.push_back({now, rate});
    while (samples_.size() > 1 && now - samples_.front().at > kMemory) samples_.pop_front();
    // Bounded also when reads come fast: the slowest of many is kept, the rest forgotten.
    if (samples_.size() > 256) samples_.pop_front();
}

}  // namespace tarnvik::dal
