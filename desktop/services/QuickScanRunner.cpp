// The quick scan's worker thread and the state it publishes.
#include "desktop/services/QuickScanRunner.h"

#include "operations/QuickScanDrive.h"

namespace tarnvik::desktop {

QuickScanRunner::~QuickScanRunner() {
    cancel();
    if (worker_.joinable()) worker_.join();
}

void QuickScanRunner::start(dal::IBlockSource& source, scan::ParserSet parsers, std::optional<int> onlyPartition) {
    if (worker_.joinable()) return;
    if (cancelled_.load()) {
        std::lock_guard lock(mutex_);
        state_ = FinishedAfterCancel;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        state_ = Running;
    }
    worker_ = std::thread([this, &source, parsers = std::move(parsers), onlyPartition] {
        auto found = operations::quick_scan_drive(
            source, parsers, [this] { return cancelled_.load(); }, onlyPartition);
        std::lock_guard lock(mutex_);
        results_ = std::move(found);
        state_ = cancelled_.load() ? FinishedAfterCancel : Finished;
    });
}

void QuickScanRunner::cancel() { cancelled_.store(true); }

QuickScanRunner::State QuickScanRunner::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

scan::ScanResults QuickScanRunner::results() {
    if (worker_.joinable()) worker_.join();
    std::lock_guard lock(mutex_);
    return results_;
}

}  // namespace tarnvik::desktop
