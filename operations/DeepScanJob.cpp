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
    : source_(source), callbacks_(std::move(callbacks)), folder_(folder), dropped_types_(settings.dropped_types),
      session_([&] {
          scan::DeepScanOptions options = options_for(settings);
          options.on_file_found = [this](const scan::CarvedFile& f) { file_found(f); };
          options.on_progress = [this](const scan::ScanProgress& p) {
              if (callbacks_.on_progress) callbacks_.on_progress(p);
          };
          return options;
      }()) {}

void DeepScanJob::start() { session_.start(source_); }
void DeepScanJob::cancel() {
    cancelled_.store(true);
    session_.cancel();
}

bool DeepScanJob::stopping() {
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
    outcome.scan = session_.result();
    std::erase_if(outcome.scan.carved, [this](const scan::CarvedFile& f) { return dropped(f); });
    outcome.recover_failures = recover_failures_;
    outcome.recover_unreadable = recover_unreadable_;
    return outcome;
}

bool DeepScanJob::dropped(const scan::CarvedFile& file) const {
    return std::find(dropped_types_.begin(), dropped_types_.end(), file.type) != dropped_types_.end();
}

void DeepScanJob::file_found(const scan::CarvedFile& file) {
    if (dropped(file)) return;
    if (callbacks_.on_file_found) callbacks_.on_file_found(file);
    // Once cancelled, files the last piece still yields are listed but not recovered.
    if (!folder_ || stopping()) return;
    const auto entry = carved_entry(file);
    const auto placed = folder_->recover_as(source_, entry, entry.name, {}, [this] { return stopping(); });
    switch (entry_action(placed.result, entry.recoverability)) {
    case EntryAction::PartlyUnreadable: ++recover_unreadable_; break;
    case EntryAction::Failed: ++recover_failures_; break;
    default: break;
    }
    if (callbacks_.on_file_recovered) callbacks_.on_file_recovered(file, placed);
}

}  // namespace tarnvik::operations
