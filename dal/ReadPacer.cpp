#include "dal/ReadPacer.h"

#include <algorithm>

namespace tarnvik::dal {

ReadPacer::ReadPacer(std::uint32_t sector, std::uint64_t largest, std::chrono::microseconds target)
    : sector_(sector ? sector : 512),
      largest_(std::max<std::uint64_t>(sector_, largest / sector_ * sector_)),
      target_seconds_(std::chrono::duration<double>(target).count()) {}

std::uint64_t ReadPacer::next_size() const {
    const double rate = rate_.load(std::memory_order_relaxed);
    double want = rate > 0 ? rate * target_seconds_ : static_cast<double>(kFirstRead);
    const std::uint64_t grown = 2 * std::max(largest_read_.load(std::memory_order_relaxed), kFirstRead);
    want = std::min({want, static_cast<double>(largest_), static_cast<double>(grown)});
    const auto bytes = static_cast<std::uint64_t>(want);
    return std::clamp<std::uint64_t>(bytes / sector_ * sector_, sector_, largest_);
}

void ReadPacer::record(std::uint64_t bytes, std::int64_t elapsed_us) {
    if (bytes == 0) return;
    for (std::uint64_t seen = largest_read_.load(std::memory_order_relaxed);
         bytes > seen && !largest_read_.compare_exchange_weak(seen, bytes, std::memory_order_relaxed);) {
    }
    // A source that does not time its reads (memory) answers at once.
    const double measured = static_cast<double>(bytes) * 1e6 / static_cast<double>(std::max<std::int64_t>(elapsed_us, 1));
    double old = rate_.load(std::memory_order_relaxed);
    // A slower read counts at once, a faster one by half: the size falls as soon as the source
    // slows down and grows back over a few reads.
    double next;
    do {
        next = old <= 0 || measured < old ? measured : (old + measured) / 2;
    } while (!rate_.compare_exchange_weak(old, next, std::memory_order_relaxed));
}

}  // namespace tarnvik::dal
