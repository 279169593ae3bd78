/*
 * Runs one sweep of a source on a worker thread while other threads steer and watch it. start
 * launches run_worker, which gives sweep_source a copy of the options wired to the stop token, the
 * pause gate and a progress hook, then stores the result and, last of all, publishes the final
 * state. State and progress have a mutex each; result_ has none, so result() joins the worker
 * before reading it.
 */
#include "deep/DeepScanSession.h"

#include <algorithm>

#include "deep/PieceSweep.h"

namespace tarnvik::scan {

DeepScanSession::DeepScanSession(DeepScanOptions options) : options_(std::move(options)) {}

DeepScanSession::~DeepScanSession() {
    stop_.request_stop();
    if (worker_.joinable()) worker_.join();
}

void DeepScanSession::start(dal::IBlockSource& source) {
    if (worker_.joinable()) return;
    {
        std::lock_guard lock(state_mutex_);
        // Set before the thread exists, so a run that ends at once cannot have its final state
        // overwritten by Scanning.
        state_ = ScanState::Scanning;
    }
    worker_ = std::thread([this, &source] { run_worker(source); });
}

void DeepScanSession::pause() {
    gate_.set_paused(true);
    std::lock_guard lock(state_mutex_);
    // Only Scanning turns into Paused, so a final state the worker has already published stays.
    if (state_ == ScanState::Scanning) state_ = ScanState::Paused;
}

void DeepScanSession::resume() {
    gate_.set_paused(false);  // wakes the waiters after releasing the gate mutex
    std::lock_guard lock(state_mutex_);
    if (state_ == ScanState::Paused) state_ = ScanState::Scanning;
}

void DeepScanSession::cancel() { stop_.request_stop(); }

ScanState DeepScanSession::state() const {
    std::lock_guard lock(state_mutex_);
    return state_;
}

ScanProgress DeepScanSession::progress() const {
    std::lock_guard lock(progress_mutex_);
    return progress_;
}

DeepScanResult DeepScanSession::result() {
    if (worker_.joinable()) worker_.join();
    return result_;
}

void DeepScanSession::run_worker(dal::IBlockSource& source) {
    DeepScanResult result;
    result.status = DeepScanStatus::Failed;
    try {
        // Taken before the sweep, so the result still carries the source size if the sweep throws.
        result.bytes_total = source.geometry().size_bytes;
        DeepScanOptions run = options_;
        run.stop_token = stop_.get_token();
        run.pause_gate = &gate_;
        run.on_progress = [this, caller = options_.on_progress](const ScanProgress& reported) {
            const RateEstimate rate = rate_.update(reported.bytes_done, reported.bytes_total);
            ScanProgress full;
            full.bytes_done = reported.bytes_done;
            full.bytes_total = reported.bytes_total;
            full.percent = rate.percent;
            full.bytes_per_second = rate.bytes_per_second;
            full.eta_seconds = rate.eta_seconds;
            full.eta_valid = rate.eta_valid;
            {
                std::lock_guard lock(progress_mutex_);
                progress_ = full;
            }
            // Called with the mutex released, so the callback may itself call progress() without
            // deadlocking.
            if (caller) caller(full);
        };
        if (run.signatures.empty()) run.signatures = builtin_signatures();
        result = sweep_source(run, source);
        // result is already assigned here: a throw from this hook changes the status to Failed but
        // keeps the carved files and defects.
        if (options_.on_sweep_end) options_.on_sweep_end();
    } catch (...) {
        // Running out of memory, or a callback that throws, ends this run, not the process.
        result.status = DeepScanStatus::Failed;
    }
    result_ = std::move(result);
    ScanState final_state = ScanState::Failed;
    switch (result_.status) {
    case DeepScanStatus::Completed: final_state = ScanState::Completed; break;
    case DeepScanStatus::LimitReached: final_state = ScanState::Incomplete; break;
    case DeepScanStatus::Failed: final_state = ScanState::Failed; break;
    case DeepScanStatus::Cancelled: final_state = ScanState::Cancelled; break;
    }
    std::lock_guard lock(state_mutex_);
    state_ = final_state;
}

}  // namespace tarnvik::scan
