// One quick scan of a drive on a worker thread of its own, with a cancel flag that the scan
// asks between partitions.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "records/IBlockSource.h"
#include "scan/IFileSystemParser.h"
#include "scan/ScanEntry.h"

namespace tarnvik::desktop {

class QuickScanRunner {
public:
    enum State : int { NotStarted = 0, Running = 1, Finished = 2, FinishedAfterCancel = 3 };

    QuickScanRunner() = default;
    ~QuickScanRunner();  // sets the cancel flag and joins the worker
    QuickScanRunner(const QuickScanRunner&) = delete;
    QuickScanRunner& operator=(const QuickScanRunner&) = delete;

    // Scans source (which must outlive the run) with parsers on a new worker thread. Does
    // nothing while a worker that has not been joined exists; with the cancel flag already set
    // the state becomes FinishedAfterCancel and nothing runs. With onlyPartition, only the
    // partition of that index in the source's table is scanned.
    void start(dal::IBlockSource& source, scan::ParserSet parsers, std::optional<int> onlyPartition = std::nullopt);
    void cancel();
    State state() const;
    // Joins the worker (once) and returns a copy of what it found. Call from one thread only.
    scan::ScanResults results();

private:
    std::atomic<bool> cancelled_{false};
    std::thread worker_;
    mutable std::mutex mutex_;
    State state_ = NotStarted;
    scan::ScanResults results_;  // written by the worker before it publishes its final state
};

}  // namespace tarnvik::desktop
