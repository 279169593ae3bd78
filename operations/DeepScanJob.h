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
    std::string checkpoint_path;  // empty: no checkpoint is read or written (see check_output_file)
    std::uint64_t stop_offset = std::numeric_limits<std::uint64_t>::max();
    int retries = 2;
    std::vector<scan::FileSignature> signatures;  // the rows to search for; empty: the built-in table
    // Carved files of these types are neither reported nor recovered (see scan::TypeSelection).
    std::vector<std::string> dropped_types;
    // With a recovery folder: what becomes of a carved file whose recovery fails after bytes of
    // it were written.
    recover::PartialFile partial_files = recover::PartialFile::Remove;
};

struct DeepScanCallbacks {
    std::function<void(const scan::CarvedFile&)> on_file_found;
    // With a recovery folder only: the outcome of each file's recovery once it is known, a
    // recovered file's once it is on the disk under its name. Files are finished in batches (see
    // RecoveryFolder::recover_batched), so this lags on_file_found by up to a batch of files,
    // or by the first piece swept 2 s after the file was found; every outcome is told before
    // the scan ends. Also for each file a
    // checkpoint restored that the folder does not hold yet.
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
    // Carved files found as the scan was stopping and not recovered: they are in the checkpoint,
    // and the next run with it recovers them.
    std::uint64_t recover_pending = 0;
    // Why the scan failed, for people, when it knows: a refused checkpoint, the source gone
    // (also while a file was recovered).
    std::string failure;

    // Failed whenever there is a failure (the source gone while a file was recovered cancels the
    // scan, and is still a failure).
    Verdict verdict() const {
        return failure.empty() ? deep_scan_verdict(scan, recover_failures, recover_unreadable) : Verdict::Failed;
    }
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
    // Any thread, a callback's included; the scan ends at the next read, and reads blocked in
    // the source are interrupted where the platform can.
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
    void files_restored(const std::vector<scan::CarvedFile>& files);
    void recover(const scan::CarvedFile& file);
    void recovered(const scan::CarvedFile& file, const recover::PlacedFile& placed);
    bool dropped(const scan::CarvedFile& file) const;
    bool stopping();

    dal::IBlockSource& source_;
    DeepScanCallbacks callbacks_;
    recover::RecoveryFolder* folder_;
    std::vector<std::string> dropped_types_;
    std::uint64_t recover_failures_ = 0;  // worker thread only until wait() has joined it
    std::uint64_t recover_unreadable_ = 0;
    std::uint64_t recover_pending_ = 0;
    std::string failure_;
    recover::PartialFile partial_files_;
    std::atomic<bool> cancelled_{false};
    scan::DeepScanSession session_;  // last: its worker uses the members above
};

}  // namespace tarnvik::operations
