// A block source of zeros whose reads wait until the test opens its gate: a scan on it stays
// running, and reading, for as long as the test needs.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "records/IBlockSource.h"

namespace tarnvik::testkit {

class GatedBlockSource final : public dal::IBlockSource {
public:
    explicit GatedBlockSource(std::uint64_t size) : geometry_(dal::DeviceGeometry::make(size, 512, 512)) {}

    const dal::DeviceGeometry& geometry() const override { return geometry_; }
    bool is_writable() const override { return false; }
    dal::DeviceHealth health() const override { return {}; }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        {
            std::unique_lock lock(mutex_);
            ++reads_waiting_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
            --reads_waiting_;
        }
        dal::ReadResult r;
        if (offset >= geometry_.size_bytes) return r;
        r.bytes_read = std::min<std::uint64_t>(buffer.size(), geometry_.size_bytes - offset);
        std::memset(buffer.data(), 0, r.bytes_read);
        return r;
    }

    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Opens the gate from another thread a little later: while the caller is already blocked
    // waiting for the scan (or, on a slow machine, just before). Join the thread.
    std::thread open_soon() {
        return std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            open();
        });
    }
    // Returns once a read is waiting at the closed gate.
    void wait_for_reader() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return reads_waiting_ > 0 || open_; });
    }
    int reads_waiting() const {
        std::lock_guard lock(mutex_);
        return reads_waiting_;
    }

private:
    dal::DeviceGeometry geometry_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int reads_waiting_ = 0;
};

// Opens the gate and drops the test's own hold on the source: the pointer returned expires once
// the tasks still reading it have let go as well.
inline std::weak_ptr<GatedBlockSource> open_and_let_go(std::shared_ptr<GatedBlockSource>& source) {
    std::weak_ptr<GatedBlockSource> held = source;
    source->open();
    source.reset();
    return held;
}

}  // namespace tarnvik::testkit
