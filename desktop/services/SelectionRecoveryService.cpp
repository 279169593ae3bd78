/*
 * Runs one recovery at a time as a task of the global pool. The task opens the output folder,
 * walks the picked entries through recover_tree and gathers a summary, while its progress goes
 * through the relay to the service's thread. The future's watcher delivers the summary there and
 * frees the service for the next start. The stop flag is the state that both threads share; it is
 * atomic and owned by both.
 */
#include "desktop/services/SelectionRecoveryService.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "common/RateEstimator.h"
#include "operations/OutputFolder.h"
#include "operations/TreeRecovery.h"
#include "safety/ConfirmationToken.h"

namespace tarnvik::desktop {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Caps the failure and damaged-file names kept for display; the counts and summary.entries are not
// capped.
constexpr int kNamesListed = 20;

// The recovery's progress with the rate and time left of the bytes written, at most once per
// interval unless forced.
class ProgressMeter {
public:
    std::optional<SelectionRecoveryProgress> due(const operations::TreeRecoveryProgress& p, bool force) {
        const auto t = Clock::now();
        // After a report at 0 ms, calls at 40 and 99 ms give nothing and one at 100 ms is
        // reported. The rate estimator is fed by the reported calls alone.
        if (!force && t - lastReport_ < kProgressInterval) return std::nullopt;
        lastReport_ = t;
        const RateEstimate rate = rate_.update(p.bytes_done, p.bytes_total);
        return SelectionRecoveryProgress{p.files_done,           p.files_total,    p.bytes_done, p.bytes_total,
                                         rate.bytes_per_second, rate.eta_valid, rate.eta_seconds};
    }

private:
    Clock::time_point lastReport_{};
    RateEstimator rate_;
};

}  // namespace

SelectionRecoveryService::SelectionRecoveryService(QObject* parent) : QObject(parent), relay_(this) {
    registerServiceMetaTypes();
}

void SelectionRecoveryService::cancel() {
    // The flag is null until the first start. Setting it after a run has ended does nothing to the
    // next one, which gets a flag of its own.
    if (stop_) stop_->store(true);
}

bool SelectionRecoveryService::start(std::shared_ptr<dal::IBlockSource> source,
                                     std::shared_ptr<const scan::ScanResults> results, std::vector<bool> selected,
                                     const QString& folder, const QString& sourcePath) {
    // running_ is a plain bool, so start belongs on the service's thread; the task never touches
    // it.
    if (running_ || !results || !source) return false;
    running_ = true;
    stop_ = std::make_shared<std::atomic<bool>>(false);
    const std::string folderText = folder.toStdString();
    const std::string sourceText = sourcePath.toStdString();

    // As a child of the service the watcher goes with it, and the end of a task still running is
    // then not reported.
    auto* watcher = new QFutureWatcher<SelectionRecoverySummary>(this);
    // Connected before setFuture, so that even a task that ends at once is noticed.
    connect(watcher, &QFutureWatcher<SelectionRecoverySummary>::finished, this, [this, watcher] {
        const SelectionRecoverySummary summary = watcher->result();
        watcher->deleteLater();
        // The last progress posted comes before the end.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        // Cleared before the signal, so that a slot of finished can start the next recovery.
        running_ = false;
        emit finished(summary);
    });
    // The task owns or shares what it works on. self is used just inside the function handed to
    // the relay, because the service may be gone while the task runs.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [source = std::move(source), results,
                                                                        selected = std::move(selected), folder,
                                                                        folderText, sourceText, self = this,
                                                                        relay = relay_.relay(), stop = stop_] {
        SelectionRecoverySummary summary;
        summary.folder = folder;
        // Choosing the folder in the dialog and confirming the question is the confirmation.
        auto token = safety::issue_confirmation_token(operations::output_folder_confirmation(folderText), folderText);
        // If no token was issued, an empty one is passed, and open_output_folder still decides the
        // outcome.
        auto opening = operations::open_output_folder(sourceText, folderText,
                                                      token.value_or(safety::ConfirmationToken{}));
        if (!opening.folder) {
            summary.outcome = opening.error == operations::OutputFolderError::Refused
                                  ? SelectionRecoveryOutcome::FolderRefused
                                  : SelectionRecoveryOutcome::FolderUnusable;
            summary.verdict = operations::Verdict::Failed;
            return summary;
        }

        ProgressMeter meter;
        // Keeps the newest progress even when the meter holds it back, so the forced report at the
        // end has the final figures.
        operations::TreeRecoveryProgress last;
        const auto report = [&](bool force) {
            if (const auto progress = meter.due(last, force))
                relay->post([self, p = *progress] { emit self->progressChanged(p); });
        };

        operations::TreeRecoveryControl control;
        control.selected = &selected;
        control.stop_requested = [&stop] { return stop->load(); };
        control.progress = [&](const operations::TreeRecoveryProgress& p) {
            last = p;
            report(false);
        };
        const auto onEntry = [&](const operations::EntryRecovery& r) {
            const QString path = QString::fromStdString(r.entry.path);
            // The index is the distance of r.entry from the start of the results' entries: the
            // third entry gives 2. This needs r.entry to refer to the element itself; a copy would
            // give a meaningless index.
            if (r.action != operations::EntryAction::Recovered)
                summary.entries.push_back({static_cast<std::size_t>(&r.entry - results->entries.data()), r.action,
                                           r.placed.result});
            if (r.action == operations::EntryAction::PartlyUnreadable && summary.damaged.size() < kNamesListed)
                summary.damaged << path;
            // Both values go into one arg call, so a %2 within a path is left as it is.
            if ((r.action == operations::EntryAction::Failed || r.action == operations::EntryAction::FolderFailed) &&
                summary.failures.size() < kNamesListed)
                summary.failures << QStringLiteral("%1: %2").arg(
                    path, QString::fromStdString(operations::entry_action_reason(r.action, r.placed.result.message)));
        };
        // As the command line recovers: the file systems' own metadata files are no one's data.
        operations::TreeFilter filter;
        filter.leave_out_system_files = true;
        const auto totals = operations::recover_tree(*source, *results, *opening.folder, filter, onEntry, control);
        summary.recovered = totals.recovered;
        summary.withUnreadableBytes = totals.unreadable;
        summary.overwritten = totals.overwritten;
        summary.failed = totals.failed;
        summary.crossLinked = totals.cross_linked;
        // The total of skipped files includes the repeated ones, which have their own count: 7
        // skipped, 2 of them repeated, are told as 5 and 2.
        summary.skipped = totals.skipped - totals.repeated_skipped;
        summary.skippedRepeated = totals.repeated_skipped;
        summary.systemFilesLeftOut = totals.system_files_left_out;
        summary.bytes = totals.bytes;
        summary.verdict = totals.verdict();
        if (totals.stopped) summary.outcome = SelectionRecoveryOutcome::Cancelled;
        // Posted before the task returns, so it is already queued when the watcher's handler
        // flushes the posted events ahead of finished.
        report(true);
        return summary;
    }));
    return true;
}

}  // namespace tarnvik::desktop
