// Quick and deep scans and the search for lost files behind the scan service's signals: each a
// task that opens the drive, runs the shared job and reports back through the scan's relay; how
// a scan is ended early.
#include "desktop/services/ScanServiceInProcess.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>

#include "desktop/services/DeviceDisplay.h"
#include "operations/OutputFolder.h"
#include "operations/SearchedQuickScan.h"
#include "safety/ConfirmationToken.h"

namespace tarnvik::desktop {
namespace {

constexpr int kPollIntervalMs = 200;

const QString kOpenFailure =
    QStringLiteral("Could not open the device for scanning. ") + QString::fromUtf8(openFailureAdvice());

scan::ScanState finalState(scan::DeepScanStatus status) {
    switch (status) {
    case scan::DeepScanStatus::Completed: return scan::ScanState::Completed;
    case scan::DeepScanStatus::LimitReached: return scan::ScanState::Incomplete;
    case scan::DeepScanStatus::Cancelled: return scan::ScanState::Cancelled;
    case scan::DeepScanStatus::Failed: break;
    }
    return scan::ScanState::Failed;
}

QString folderRefusal(operations::OutputFolderError error, const std::string& folder) {
    const QString name = QString::fromStdString(folder);
    if (error == operations::OutputFolderError::Refused)
        return QStringLiteral("Nothing can be recovered into %1: it is on the drive being scanned.").arg(name);
    return QStringLiteral("The auto-recover folder %1 cannot be used.").arg(name);
}

}  // namespace

// A deep scan as its task runs it. The job reads source and writes into folder, so it goes first.
struct ScanServiceInProcess::DeepRun {
    std::shared_ptr<dal::IBlockSource> source;
    std::optional<recover::RecoveryFolder> folder;
    std::optional<operations::DeepScanJob> job;
};

struct ScanServiceInProcess::QuickEnd {
    bool opened = false;
    bool cancelled = false;  // a search stopped before the end of the drive
    operations::DriveScan scan;
};

struct ScanServiceInProcess::DeepEnd {
    bool opened = false;
    QString refusal;  // why the scan did not start although the drive opened
    operations::DeepScanOutcome outcome;
};

ScanServiceInProcess::ScanServiceInProcess(QObject* parent) : ScanServiceInProcess(DeviceOpener{}, parent) {}

ScanServiceInProcess::ScanServiceInProcess(DeviceOpener opener, QObject* parent)
    : IScanService(parent), opener_(std::move(opener)) {
    registerServiceMetaTypes();
    pollTimer_.setInterval(kPollIntervalMs);
    pollTimer_.setSingleShot(false);
    connect(&pollTimer_, &QTimer::timeout, this, &ScanServiceInProcess::poll);
}

ScanServiceInProcess::~ScanServiceInProcess() { endScan(); }

void ScanServiceInProcess::startQuickScan(const std::string& physicalPath) { startQuick(physicalPath, {}, {}); }

void ScanServiceInProcess::startQuickScanOfPartition(const std::string& physicalPath, int partitionIndex) {
    startQuick(physicalPath, {}, partitionIndex);
}

void ScanServiceInProcess::startDeepScan(const std::string& physicalPath) { startDeep(physicalPath, {}, {}); }

void ScanServiceInProcess::startDeepScan(const std::string& physicalPath, const std::string& recoveryFolder) {
    startDeep(physicalPath, {}, recoveryFolder);
}

void ScanServiceInProcess::startSearchScan(const std::string& physicalPath) { startQuick(physicalPath, {}, {}, true); }

void ScanServiceInProcess::startSearchScanOnSource(std::shared_ptr<dal::IBlockSource> source) {
    startQuick({}, std::move(source), {}, true);
}

void ScanServiceInProcess::startQuickScanOnSource(std::shared_ptr<dal::IBlockSource> source,
                                                  std::optional<int> onlyPartition) {
    startQuick({}, std::move(source), onlyPartition);
}

void ScanServiceInProcess::startDeepScanOnSource(std::shared_ptr<dal::IBlockSource> source,
                                                 const std::string& recoveryFolder) {
    startDeep({}, std::move(source), recoveryFolder);
}

void ScanServiceInProcess::pause() {
    pauseAsked_ = true;
    if (deep_) deep_->job->pause();
}

void ScanServiceInProcess::resume() {
    pauseAsked_ = false;
    if (deep_) deep_->job->resume();
}

void ScanServiceInProcess::cancel() {
    if (cancel_) cancel_->store(true);
    if (deep_) deep_->job->cancel();
}

void ScanServiceInProcess::endScan() {
    cancel();
    pollTimer_.stop();
    // What the ended scan's task posts from now on is dropped, and what it posted before and this
    // thread has not delivered yet belongs to no scan now.
    if (relay_) relay_->detach();
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    delete watcher_.data();
    relay_.reset();
    cancel_.reset();
    deep_.reset();
    pauseAsked_ = false;
}

void ScanServiceInProcess::onOpened(std::shared_ptr<dal::IBlockSource> source) {
    source_ = std::move(source);
    emit stateChanged(scan::ScanState::Scanning);
}

void ScanServiceInProcess::startQuick(const std::string& path, std::shared_ptr<dal::IBlockSource> given,
                                      std::optional<int> partition, bool search) {
    endScan();
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    relay_ = std::make_shared<UiRelay>(this);
    auto* watcher = new QFutureWatcher<QuickEnd>(this);
    watcher_ = watcher;
    connect(watcher, &QFutureWatcher<QuickEnd>::finished, this, [this, watcher] {
        // Taken out of the future rather than copied: the scan is held once.
        QuickEnd end = watcher->future().takeResult();
        watcher->deleteLater();
        // The posted opening comes first: deliver it if it is still queued.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        relay_.reset();
        if (!end.opened) {
            emit failed(kOpenFailure);
            return;
        }
        emit stateChanged(end.cancelled ? scan::ScanState::Cancelled : scan::ScanState::Completed);
        emit quickScanFinished(std::make_shared<operations::DriveScan>(std::move(end.scan)));
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [self = this, opener = opener_, path,
                                                                         source = std::move(given), partition, search,
                                                                         cancel = cancel_, relay = relay_]() mutable {
        QuickEnd end;
        if (!source) source = operations::open_shared_source(opener, path);
        if (!source) return end;
        end.opened = true;
        relay->post([self, source] { self->onOpened(source); });
        if (!search) {
            end.scan = operations::quick_scan_drive(
                *source, [&cancel] { return cancel->load(); }, partition);
            return end;
        }
        // The sweep tells its progress after every piece: passed on a few times a second.
        operations::LostSearchControl control;
        control.stop_requested = [&cancel] { return cancel->load(); };
        auto told = std::chrono::steady_clock::time_point{};
        control.on_progress = [self, relay, &told](const scan::ScanProgress& progress) {
            const auto now = std::chrono::steady_clock::now();
            if (now - told < std::chrono::milliseconds(kPollIntervalMs)) return;
            told = now;
            relay->post([self, progress] { emit self->progressChanged(progress); });
        };
        const auto searched = operations::quick_scan_with_search(*source, {}, control, true);
        end.cancelled = searched.cancelled;
        end.scan = searched.drive_scan();
        return end;
    }));
}

void ScanServiceInProcess::startDeep(const std::string& path, std::shared_ptr<dal::IBlockSource> given,
                                     const std::string& folder) {
    endScan();
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    relay_ = std::make_shared<UiRelay>(this);
    auto* watcher = new QFutureWatcher<DeepEnd>(this);
    watcher_ = watcher;
    connect(watcher, &QFutureWatcher<DeepEnd>::finished, this, [this, watcher] {
        DeepEnd end = watcher->result();
        watcher->deleteLater();
        // The worker posted its last file before the task returned: every file reaches the views
        // before the final state, so that they have the whole list when the scan ends.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        pollTimer_.stop();
        relay_.reset();
        const auto run = std::move(deep_);
        if (!end.opened || !end.refusal.isEmpty()) {
            emit failed(end.opened ? end.refusal : kOpenFailure);
            return;
        }
        if (run) emit progressChanged(run->job->progress());
        emit stateChanged(finalState(end.outcome.scan.status));
        emit deepScanFinished(std::move(end.outcome));
    });
    watcher->setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(),
        [self = this, opener = opener_, path, given = std::move(given), folder, cancel = cancel_,
         relay = relay_]() mutable {
            DeepEnd end;
            auto run = std::make_shared<DeepRun>();
            run->source = given ? std::move(given) : operations::open_shared_source(opener, path);
            if (!run->source) return end;
            end.opened = true;
            if (!folder.empty()) {
                // Choosing the folder in the wizard is the confirmation of every file recovered into it.
                auto token = safety::issue_confirmation_token(operations::output_folder_confirmation(folder), folder);
                auto opening = operations::open_output_folder(path, folder,
                                                              token.value_or(safety::ConfirmationToken{}));
                if (!opening.folder) {
                    end.refusal = folderRefusal(opening.error, folder);
                    return end;
                }
                run->folder = std::move(opening.folder);
            }
            // Called on the job's worker, in order; each call reaches this service on its thread.
            operations::DeepScanCallbacks callbacks;
            callbacks.on_file_found = [self, relay](const scan::CarvedFile& file) {
                relay->post([self, file] { emit self->fileFound(file); });
            };
            callbacks.on_file_recovered = [self, relay](const scan::CarvedFile& file, const recover::PlacedFile& placed) {
                relay->post([self, file, placed] {
                    emit self->fileRecovered(file, placed.result, QString::fromStdString(placed.path));
                });
            };
            callbacks.stop_requested = [cancel] { return cancel->load(); };
            // A cancel asked for while the job was being made, or after the service went, ends
            // the sweep at its next piece.
            callbacks.on_progress = [cancel, r = run.get()](const scan::ScanProgress&) {
                if (cancel->load()) r->job->cancel();
            };
            run->job.emplace(*run->source, operations::DeepScanSettings{}, std::move(callbacks),
                             run->folder ? &*run->folder : nullptr);
            run->job->start();
            // Running: pausing and the state of each tick act on the job from now on.
            relay->post([self, run] { self->onDeepRunning(run); });
            end.outcome = run->job->wait();
            return end;
        }));
}

void ScanServiceInProcess::onDeepRunning(std::shared_ptr<DeepRun> run) {
    deep_ = std::move(run);
    // Asked for before the job ran.
    if (cancel_ && cancel_->load()) deep_->job->cancel();
    if (pauseAsked_) deep_->job->pause();
    onOpened(deep_->source);
    pollTimer_.start();
}

void ScanServiceInProcess::poll() {
    if (!deep_) return;
    emit progressChanged(deep_->job->progress());
    const scan::ScanState state = deep_->job->state();
    // The final state is told with the outcome, once the task has ended.
    if (!scan::is_final(state)) emit stateChanged(state);
}

}  // namespace tarnvik::desktop
