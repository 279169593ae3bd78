/*
 * Joins a scan session to an optional recovery folder. The session's callbacks arrive here, files
 * of dropped types are filtered out, the rest are reported and handed to the folder in batches,
 * and each batched outcome comes back later to be counted. Cancelling can start from outside, from
 * the stop_requested callback or from a source that has gone, and all three meet in one atomic
 * flag. The counters and the failure text are plain members, so they are read only after the
 * session has given its result.
 */
#include "operations/DeepScanJob.h"

namespace tarnvik::operations {
namespace {

scan::DeepScanOptions options_for(const DeepScanSettings& settings) {
    scan::DeepScanOptions options;
    options.checkpoint_path = settings.checkpoint_path;
    options.stop_offset = settings.stop_offset;
    options.retries = settings.retries;
    options.signatures = settings.signatures;
    return options;
}

}  // namespace

// The name depends only on the type, offset and extension, so a later run builds the same one and
// can look it up in the folder. Type "jpg" at offset 4096 with extension ".jpg" gives
// "jpg_4096.jpg".
scan::ScanEntry carved_entry(const scan::CarvedFile& file) {
    scan::ScanEntry e;
    e.name = file.type + "_" + std::to_string(file.offset) + file.extension;
    e.size = file.length;
    e.extents = {{file.offset, file.length, false}};
    // What the content says of its date is all that is known of the file's time.
    e.times.modified = file.content_date;
    return e;
}

DeepScanJob::DeepScanJob(dal::IBlockSource& source, const DeepScanSettings& settings, DeepScanCallbacks callbacks,
                         recover::RecoveryFolder* folder)
    : source_(source),
      callbacks_(std::move(callbacks)),
      folder_(folder),
      dropped_types_(settings.dropped_types),
      partial_files_(settings.partial_files),
      session_([&] {
          // The callbacks capture this, so the job must stay at one address while the session
          // lives; copying it is deleted for the same reason.
          scan::DeepScanOptions options = options_for(settings);
          options.on_file_found = [this](const scan::CarvedFile& f) { file_found(f); };
          options.on_files_restored = [this](const std::vector<scan::CarvedFile>& f) { files_restored(f); };
          options.on_progress = [this](const scan::ScanProgress& p) {
              // A card of few files, or a slow drive: the files found are still told of soon.
              if (folder_) folder_->flush_if_due();
              if (callbacks_.on_progress) callbacks_.on_progress(p);
          };
          // The last batch may be neither full nor due when the sweep ends, so it is flushed here
          // for its outcomes to be told.
          options.on_sweep_end = [this] {
              if (folder_) folder_->flush();
          };
          return options;
      }()) {}

void DeepScanJob::start() {
    // Set before the worker starts, since the worker may recover files at once.
    if (folder_) folder_->set_partial_files(partial_files_);
    session_.start(source_);
}

void DeepScanJob::cancel() {
    // The flag is raised before reads are interrupted, so a recovery whose read breaks off already
    // finds stopping() true.
    cancelled_.store(true);
    session_.cancel();
    source_.interrupt_reads();
}

bool DeepScanJob::stopping() {
    // stop_requested is asked only until it first says true. From then on the flag answers, so a
    // stop cannot be taken back.
    if (!cancelled_.load() && callbacks_.stop_requested && callbacks_.stop_requested()) cancel();
    return cancelled_.load();
}
void DeepScanJob::pause() { session_.pause(); }
void DeepScanJob::resume() { session_.resume(); }

scan::ScanProgress DeepScanJob::progress() const {
    scan::ScanProgress p = session_.progress();
    if (p.bytes_total == 0) p.bytes_total = source_.geometry().size_bytes;
    return p;
}

scan::ScanState DeepScanJob::state() const { return session_.state(); }

DeepScanOutcome DeepScanJob::wait() {
    DeepScanOutcome outcome;
    // This has to come first: the worker still changes the counters and failure_ until the result
    // is there.
    outcome.scan = session_.result();
    // The session knows nothing of dropped types and lists their files too, so they are taken out
    // of the result here.
    std::erase_if(outcome.scan.carved, [this](const scan::CarvedFile& f) { return dropped(f); });
    outcome.recover_failures = recover_failures_;
    outcome.recover_unreadable = recover_unreadable_;
    outcome.recover_pending = recover_pending_;
    // A failure met while recovering comes before the scan's own, because it is what cancelled the
    // scan.
    outcome.failure = failure_.empty() ? outcome.scan.failure : failure_;
    return outcome;
}

bool DeepScanJob::dropped(const scan::CarvedFile& file) const {
    return std::find(dropped_types_.begin(), dropped_types_.end(), file.type) != dropped_types_.end();
}

void DeepScanJob::file_found(const scan::CarvedFile& file) {
    if (dropped(file)) return;
    // Reported before recovery begins, so on_file_found comes before on_file_recovered for the
    // same file.
    if (callbacks_.on_file_found) callbacks_.on_file_found(file);
    if (folder_) recover(file);
}

void DeepScanJob::files_restored(const std::vector<scan::CarvedFile>& files) {
    if (!folder_) return;
    // A file an earlier run found but did not recover (it was stopped or killed before it
    // could) is recovered now; one the folder holds whole has its name, and is left alone.
    for (const auto& f : files) {
        if (dropped(f)) continue;
        const auto entry = carved_entry(f);
        if (!folder_->has_file(entry.name, f.length)) recover(f);
    }
}

void DeepScanJob::recover(const scan::CarvedFile& file) {
    // Once cancelled, files the last piece still yields are listed, kept in the checkpoint and
    // recovered by the next run.
    if (stopping()) {
        // Only counted: on_file_recovered is not called for a file whose recovery was never begun.
        ++recover_pending_;
        return;
    }
    const auto entry = carved_entry(file);
    // The file is captured by value because the batch may finish after the caller's reference is
    // gone.
    folder_->recover_as_batched(
        source_, entry, entry.name, [this, file](const recover::PlacedFile& placed) { recovered(file, placed); }, {},
        [this] { return stopping(); });
}

void DeepScanJob::recovered(const scan::CarvedFile& file, const recover::PlacedFile& placed) {
    // Turns one outcome into at most one count. A vanished source raises no counter: its message
    // becomes the failure, and the cancel makes the files that follow pending instead of failed.
    switch (entry_action(placed.result, carved_entry(file).recoverability)) {
    case EntryAction::SourceGone:
        failure_ = placed.result.message;
        cancel();
        break;
    case EntryAction::Cancelled: ++recover_pending_; break;
    case EntryAction::PartlyUnreadable: ++recover_unreadable_; break;
    case EntryAction::AlreadyThere:
        // A file that was already there still counts as unreadable when its status says part of it
        // could not be read.
        if (placed.result.status() == safety::OperationStatus::PartlyUnreadable) ++recover_unreadable_;
        break;
    case EntryAction::Failed: ++recover_failures_; break;
    default: break;
    }
    if (callbacks_.on_file_recovered) callbacks_.on_file_recovered(file, placed);
}

}  // namespace tarnvik::operations
