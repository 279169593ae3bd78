#include "desktop/services/SelectionRecoveryService.h"

#include <algorithm>
#include <chrono>

#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "operations/OutputFolder.h"
#include "operations/TreeRecovery.h"
#include "safety/ConfirmationToken.h"

namespace tarnvik::desktop {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr int kFailuresListed = 20;

// Counts, rate and time left of the picked files as they are written.
class ProgressMeter {
public:
    ProgressMeter(std::uint64_t filesTotal, std::uint64_t bytesTotal) : start_(Clock::now()) {
        progress_.filesTotal = filesTotal;
        progress_.bytesTotal = bytesTotal;
    }

    std::uint64_t filesDone() const { return progress_.filesDone; }

    void fileDone(std::uint64_t size) {
        ++progress_.filesDone;
        finishedBytes_ += size;
        current_ = 0;
    }
    void fileProgress(std::uint64_t done) { current_ = done; }

    SelectionRecoveryProgress now() {
        progress_.bytesDone = std::min(progress_.bytesTotal, finishedBytes_ + current_);
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        progress_.bytesPerSecond = seconds > 0 ? static_cast<double>(progress_.bytesDone) / seconds : 0;
        progress_.etaValid = progress_.bytesPerSecond > 0;
        progress_.etaSeconds = progress_.etaValid
                                   ? static_cast<std::uint64_t>(
                                         static_cast<double>(progress_.bytesTotal - progress_.bytesDone) /
                                         progress_.bytesPerSecond)
                                   : 0;
        return progress_;
    }

    // True at most once per interval, and always for the last call made with force.
    bool due(bool force) {
        const auto t = Clock::now();
        if (!force && t - lastReport_ < kProgressInterval) return false;
        lastReport_ = t;
        return true;
    }

private:
    Clock::time_point start_;
    Clock::time_point lastReport_{};
    SelectionRecoveryProgress progress_;
    std::uint64_t finishedBytes_ = 0;
    std::uint64_t current_ = 0;
};

}  // namespace

SelectionRecoveryService::SelectionRecoveryService(QObject* parent) : QObject(parent) { registerServiceMetaTypes(); }

SelectionRecoveryService::~SelectionRecoveryService() {
    if (stop_) stop_->store(true);
    task_.waitForFinished();
}

void SelectionRecoveryService::cancel() {
    if (stop_) stop_->store(true);
}

bool SelectionRecoveryService::start(dal::IBlockSource& source, std::shared_ptr<const scan::ScanResults> results,
                                     std::vector<bool> selected, const QString& folder, const QString& sourcePath) {
    if (running_ || !results) return false;
    running_ = true;
    stop_ = std::make_shared<std::atomic<bool>>(false);
    const std::string folderText = folder.toStdString();
    const std::string sourceText = sourcePath.toStdString();
    QPointer<SelectionRecoveryService> self(this);
    auto stop = stop_;

    task_ = QtConcurrent::run(QThreadPool::globalInstance(), [&source, results, selected = std::move(selected), folder,
                                                              folderText, sourceText, self, stop] {
        SelectionRecoverySummary summary;
        summary.folder = folder;
        // Choosing the folder in the dialog and confirming the question is the confirmation.
        auto token = safety::issue_confirmation_token(operations::output_folder_confirmation(folderText), folderText);
        auto opening = operations::open_output_folder(sourceText, folderText,
                                                      token.value_or(safety::ConfirmationToken{}));
        if (!opening.folder) {
            summary.outcome = opening.error == operations::OutputFolderError::Refused
                                  ? SelectionRecoveryOutcome::FolderRefused
                                  : SelectionRecoveryOutcome::FolderUnusable;
            return summary;
        }

        std::uint64_t filesTotal = 0, bytesTotal = 0;
        for (std::size_t i = 0; i < results->entries.size() && i < selected.size(); ++i) {
            const auto& e = results->entries[i];
            if (!selected[i] || e.directory) continue;
            ++filesTotal;
            bytesTotal += e.size;
        }
        ProgressMeter meter(filesTotal, bytesTotal);
        const auto report = [&](bool force) {
            if (!meter.due(force)) return;
            const SelectionRecoveryProgress progress = meter.now();
            // Dropped when the service is gone by the time it is delivered.
            QMetaObject::invokeMethod(
                self.data(),
                [self, progress] {
                    if (self) emit self->progressChanged(progress);
                },
                Qt::QueuedConnection);
        };
        report(true);

        operations::TreeRecoveryControl control;
        control.selected = &selected;
        control.stop_requested = [&stop] { return stop->load(); };
        control.file_progress = [&](std::uint64_t done, std::uint64_t) {
            meter.fileProgress(done);
            report(false);
        };
        const auto onEntry = [&](const operations::EntryRecovery& r) {
            if (r.entry.directory) {
                if (r.action == operations::EntryAction::FolderFailed && summary.failures.size() < kFailuresListed)
                    summary.failures
                        << QStringLiteral("%1: the folder could not be made").arg(QString::fromStdString(r.entry.path));
                return;
            }
            if (r.action == operations::EntryAction::Failed && summary.failures.size() < kFailuresListed)
                summary.failures << QStringLiteral("%1: %2").arg(QString::fromStdString(r.entry.path),
                                                                 QString::fromStdString(r.placed.result.message));
            meter.fileDone(r.entry.size);
            report(false);
        };
        const auto totals = operations::recover_tree(source, *results, *opening.folder, operations::TreeFilter{},
                                                     onEntry, control);
        // Files written with unreadable bytes are recovered as far as the source allows; files
        // whose clusters were reused are not counted as recovered at all.
        summary.recovered = totals.recovered + totals.unreadable;
        summary.withUnreadableBytes = totals.unreadable;
        summary.overwritten = totals.overwritten;
        summary.failed = totals.failed;
        summary.crossLinked = totals.cross_linked;
        summary.skipped = totals.skipped - totals.repeated_skipped;
        summary.skippedRepeated = totals.repeated_skipped;
        summary.bytes = totals.bytes;
        if (stop->load() && meter.filesDone() < filesTotal) summary.outcome = SelectionRecoveryOutcome::Cancelled;
        report(true);
        return summary;
    });

    auto* watcher = new QFutureWatcher<SelectionRecoverySummary>(this);
    connect(watcher, &QFutureWatcher<SelectionRecoverySummary>::finished, this, [this, watcher] {
        running_ = false;
        const SelectionRecoverySummary summary = watcher->result();
        watcher->deleteLater();
        emit finished(summary);
    });
    watcher->setFuture(task_);
    return true;
}

}  // namespace tarnvik::desktop
