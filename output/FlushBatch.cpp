#include "output/FlushBatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

namespace tarnvik::target {
namespace {
constexpr std::size_t kSyncThreads = 16;
}  // namespace

FlushBatch::FlushBatch(FlushLimits limits) : limits_(limits) {}

FlushBatch::~FlushBatch() { flush(); }

void FlushBatch::add(std::unique_ptr<FileTarget> file, std::shared_ptr<os::IOutputDirectory> folder,
                     Delivered delivered) {
    if (!file->complete()) {
        file->abandon();
        if (delivered) delivered(*file, false);
        return;
    }
    if (held_.empty()) oldest_ = std::chrono::steady_clock::now();
    bytes_ += file->bytes_written();
    held_.push_back({std::move(file), std::move(folder), std::move(delivered)});
    if (held_.size() >= limits_.files || bytes_ >= limits_.bytes) flush();
}

void FlushBatch::flush_if_due() {
    if (!held_.empty() && std::chrono::steady_clock::now() - oldest_ >= limits_.age) flush();
}

void FlushBatch::flush() {
    if (held_.empty()) return;
    std::vector<Held> batch = std::move(held_);
    held_.clear();
    bytes_ = 0;
    // Each file on the disk before it has its name, then each folder's names on the disk once.
    std::atomic<std::uint32_t> failed{0};
    {
        // Forced to the disk by a few threads at once: each file's sync waits for the disk
        // (its blocks, a flush of the drive's cache), and many waited for together take little
        // longer than one.
        const std::size_t threads = std::min<std::size_t>(kSyncThreads, batch.size());
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i = next.fetch_add(1); i < batch.size() && failed.load() == 0; i = next.fetch_add(1))
                if (!batch[i].file->name_synced()) {
                    const std::uint32_t e = batch[i].file->os_error();
                    std::uint32_t none = 0;
                    failed.compare_exchange_strong(none, e ? e : EIO);
                }
        };
        std::vector<std::jthread> pool;
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
    }
    std::uint32_t failure = failed.load();
    if (failure == 0) {
        std::vector<os::IOutputDirectory*> synced;
        for (auto& h : batch) {
            os::IOutputDirectory* folder = h.file->folder();
            if (std::find(synced.begin(), synced.end(), folder) != synced.end()) continue;
            synced.push_back(folder);
            failure = folder->sync();
            if (failure != 0) break;
        }
    }
    for (auto& h : batch) {
        const bool finished = failure == 0 && h.file->close_named();
        if (failure != 0) h.file->fail_flush(failure);
        if (h.delivered) h.delivered(*h.file, finished);
    }
}

}  // namespace tarnvik::target
