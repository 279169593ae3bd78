// One deep scan of a source on a worker thread, recovering every carved file into a recovery
// folder as it is found when one is given. Everything it reports goes through callbacks called
// on that worker thread, in order: a user interface turns them into its own events.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "deep/DeepScanResult.h"
#include "deep/DeepScanSession.h"
#include "deep/FileSignature.h"
#include "deep/ScanProgress.h"
#include "operations/Verdict.h"
#include "records/IBlockSource.h"
#include "recover/RecoveryFolder.h"
#include "scan/ScanEntry.h"

namespace tarnvik::operations {

struct DeepScanSettings {
    std::string checkpoint_path;  // empty: no checkpoint is read or written
    std::uint64_t stop_offset = std::numeric_limits<std::uint64_t>::max();
    int retries = 2;
    std::vector<scan::FileSignature> signatures;  // the rows to search for; empty: the built-in table
    // Carved files of these types are neither reported nor recovered (see scan::TypeSelection).
    std::vector<std::string> dropped_types;
};

struct DeepScanCallbacks {
    std::function<void(const scan::CarvedFile&)> on_file_found;
    // With a recovery folder only, right after on_file_found for the same file.
    std::function<void(const scan::CarvedFile&, const recover::PlacedFile&)> on_file_recovered;
    std::function<void(const scan::ScanProgress&)> on_progress;  // after every piece swept
    // Asked between the chunks of a carved file being recovered, where no piece is swept for a
    // while; true gives that file up (nothing is kept of it) and cancels the scan.
    std::function<bool()> stop_requested;
};

struct DeepScanOutcome {
    scan::DeepScanResult scan;
    std::uint64_t recover_failures = 0;    // carved files found but not recovered (interrupted ones aside)
    std::uint64_t recover_unreadable = 0;  // carved files recovered with bytes that could not be read

    Verdict verdict() const { return deep_scan_verdict(scan, recover_failures, recover_unreadable); }
};

// The entry a carved file is recovered from: one extent, named type, "_", decimal offset and
// extension (which carries its own dot).
scan::ScanEntry carved_entry(const scan::CarvedFile& file);

class DeepScanJob {
public:
    // source, and folder when set, must outlive the job.
    DeepScanJob(dal::IBlockSource& source, const DeepScanSettings& settings, DeepScanCallbacks callbacks,
                recover::RecoveryFolder* folder = nullptr);
    DeepScanJob(const DeepScanJob&) = delete;
    DeepScanJob& operator=(const DeepScanJob&) = delete;

    void start();
    // Any thread, a callback's included; the scan ends at the next piece.
    void cancel();
    void pause();
    void resume();
    // The latest progress; before the first piece, bytes_total is already the source's size.
    scan::ScanProgress progress() const;
    // Scanning or Paused while the worker runs, then how it ended.
    scan::ScanState state() const;
    // Waits for the worker to end: the way to learn that the scan is over.
    DeepScanOutcome wait();

private:
    void file_found(const scan::CarvedFile& file);
    bool dropped(const scan::CarvedFile& file) const;
    bool stopping();

    dal::IBlockSource& source_;
    DeepScanCallbacks callbacks_;
    recover::RecoveryFolder* folder_;
    std::vector<std::string> dropped_types_;
    std::uint64_t recover_failures_ = 0;  // worker thread only until wait() has joined it
    std::uint64_t recover_unreadable_ = 0;
    std::atomic<bool> cancelled_{false};
    scan::DeepScanSession session_;  // last: its worker uses the members above
};

}  // namespace tarnvik::operations
