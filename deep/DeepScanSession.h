// One deep scan of one block source on a worker thread of its own: sweeps the source, carves
// files at signature hits, records unreadable blocks and goes on past them, honours pause,
// resume and cancel between the pieces it reads, and keeps progress and a checkpoint.
#pragma once

#include <mutex>
#include <stop_token>
#include <thread>

#include "deep/DeepScanOptions.h"
#include "deep/DeepScanResult.h"
#include "deep/PauseGate.h"
#include "common/RateEstimator.h"
#include "deep/ScanProgress.h"
#include "deep/ScanState.h"
#include "records/IBlockSource.h"

namespace tarnvik::scan {

class DeepScanSession {
public:
    explicit DeepScanSession(DeepScanOptions options);
    ~DeepScanSession();  // requests a stop and joins the worker
    DeepScanSession(const DeepScanSession&) = delete;
    DeepScanSession& operator=(const DeepScanSession&) = delete;

    // source must stay alive until the run has ended. Does nothing while a worker that has not
    // been joined exists.
    void start(dal::IBlockSource& source);
    void pause();
    void resume();
    void cancel();  // the state becomes Cancelled when the worker finishes

    ScanState state() const;
    ScanProgress progress() const;
    // Joins the worker first; use once state() is final.
    DeepScanResult result();

private:
    void run_worker(dal::IBlockSource& source);

    DeepScanOptions options_;
    PauseGate gate_;
    std::stop_source stop_;
    std::thread worker_;
    mutable std::mutex state_mutex_;
    ScanState state_ = ScanState::Idle;
    mutable std::mutex progress_mutex_;
    ScanProgress progress_;
    RateEstimator rate_;     // worker thread only
    DeepScanResult result_;  // written by the worker before it publishes the final state
};

}  // namespace tarnvik::scan
