// Quick and deep scans behind the scan service's signals, and how a scan is ended early.
#include "desktop/services/ScanServiceInProcess.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <mutex>

#include "dal/RawDeviceBlockSource.h"
#include "operations/SearchedQuickScan.h"
#include "scan/ParserSet.h"

namespace tarnvik::desktop {
namespace {

constexpr int kPollIntervalMs = 200;

}  // namespace

// What the search's task shares with the service: its progress, polled, and the stop request.
struct ScanServiceInProcess::SearchRun {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    scan::ScanProgress progress;
};

ScanServiceInProcess::ScanServiceInProcess(QObject* parent) : ScanServiceInProcess(os::open_raw_device, parent) {}

ScanServiceInProcess::ScanServiceInProcess(DeviceOpener opener, QObject* parent)
    : IScanService(parent), opener_(std::move(opener)) {
    registerServiceMetaTypes();
    pollTimer_.setInterval(kPollIntervalMs);
    pollTimer_.setSingleShot(false);
    connect(&pollTimer_, &QTimer::timeout, this, &ScanServiceInProcess::poll);
}

ScanServiceInProcess::~ScanServiceInProcess() {
    if (deepSession_) deepSession_->cancel();
    if (quickRunner_) quickRunner_->cancel();
    if (searchRun_) searchRun_->cancelled.store(true);
    // The search reads the owned source: it ends before the source goes.
    searchTask_.waitForFinished();
    pollTimer_.stop();
    deepSession_.reset();
    // The result task joins the runner's worker and copies its results: it must be done before
    // the runner goes, or two threads would join one thread and the copy would read freed memory.
    quickTask_.waitForFinished();
    quickRunner_.reset();
    ownedSource_.reset();
}

bool ScanServiceInProcess::openSource(const std::string& physicalPath) {
    std::unique_ptr<os::IRawDevice> device;
    if (opener_) device = opener_(physicalPath);
    if (!device || !device->is_open()) {
        emit failed(
            QStringLiteral("Could not open the device for scanning. If this keeps happening, try running "
                           "tvdesktop as Administrator."));
        return false;
    }
    // The previous owned source may still be read by a scan of this service: end them first.
    endQuickScan();
    endDeepScan();
    endSearchScan();
    ownedSource_ = std::make_unique<dal::RawDeviceBlockSource>(std::move(device));
    return true;
}

void ScanServiceInProcess::startQuickScan(const std::string& physicalPath) {
    if (openSource(physicalPath)) startQuickScanOnSource(*ownedSource_);
}

void ScanServiceInProcess::startQuickScanOfPartition(const std::string& physicalPath, int partitionIndex) {
    if (openSource(physicalPath)) startQuickScanOnSource(*ownedSource_, partitionIndex);
}

void ScanServiceInProcess::startDeepScan(const std::string& physicalPath) {
    if (openSource(physicalPath)) startDeepScanOnSource(*ownedSource_);
}

void ScanServiceInProcess::startSearchScan(const std::string& physicalPath) {
    if (openSource(physicalPath)) startSearchScanOnSource(*ownedSource_);
}

void ScanServiceInProcess::startSearchScanOnSource(dal::IBlockSource& source) {
    endSearchScan();
    currentSource_ = &source;
    auto run = std::make_shared<SearchRun>();
    searchRun_ = run;
    emit stateChanged(scanStateLabel(static_cast<int>(scan::ScanState::Scanning)));
    auto* watcher = new QFutureWatcher<scan::ScanResults>(this);
    searchWatcher_ = watcher;
    connect(watcher, &QFutureWatcher<scan::ScanResults>::finished, this, [this, watcher, run] {
        watcher->deleteLater();
        pollTimer_.stop();
        searchRun_.reset();
        const bool cancelled = run->cancelled.load();
        emit stateChanged(scanStateLabel(static_cast<int>(cancelled ? scan::ScanState::Cancelled : scan::ScanState::Completed)));
        emit quickScanFinished(watcher->result());
    });
    searchTask_ = QtConcurrent::run(QThreadPool::globalInstance(), [&source, run] {
        operations::LostSearchControl control;
        control.stop_requested = [run] { return run->cancelled.load(); };
        control.on_progress = [run](const scan::ScanProgress& p) {
            std::lock_guard lock(run->mutex);
            run->progress = p;
        };
        return operations::quick_scan_with_search(source, {}, control, true).all_entries();
    });
    watcher->setFuture(searchTask_);
    pollTimer_.start();
}

void ScanServiceInProcess::endSearchScan() {
    if (searchRun_) searchRun_->cancelled.store(true);
    searchTask_.waitForFinished();
    delete searchWatcher_.data();
    searchTask_ = {};
    searchRun_.reset();
}

void ScanServiceInProcess::pause() {
    if (deepSession_) deepSession_->pause();
}

void ScanServiceInProcess::resume() {
    if (deepSession_) deepSession_->resume();
}

void ScanServiceInProcess::cancel() {
    if (deepSession_) deepSession_->cancel();
    if (quickRunner_) quickRunner_->cancel();
    if (searchRun_) searchRun_->cancelled.store(true);
}

void ScanServiceInProcess::endQuickScan() {
    if (quickRunner_) quickRunner_->cancel();
    quickTask_.waitForFinished();
    // Its finished notification may already be queued: the watcher goes now, so it is never
    // delivered.
    delete quickWatcher_.data();
    quickTask_ = {};
    quickRunner_.reset();
}

void ScanServiceInProcess::endDeepScan() {
    pollTimer_.stop();
    if (!deepSession_) return;
    deepSession_.reset();
    // Files the ended scan posted and this thread has not delivered yet belong to no scan now.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void ScanServiceInProcess::startQuickScanOnSource(dal::IBlockSource& source, std::optional<int> onlyPartition) {
    endQuickScan();
    currentSource_ = &source;
    quickRunner_ = std::make_unique<QuickScanRunner>();
    emit stateChanged(scanStateLabel(static_cast<int>(scan::ScanState::Scanning)));
    quickRunner_->start(source, scan::create_default_parsers(), onlyPartition);

    auto* watcher = new QFutureWatcher<scan::ScanResults>(this);
    quickWatcher_ = watcher;
    connect(watcher, &QFutureWatcher<scan::ScanResults>::finished, this, [this, watcher] {
        emit stateChanged(scanStateLabel(static_cast<int>(scan::ScanState::Completed)));
        emit quickScanFinished(watcher->result());
        watcher->deleteLater();
    });
    QuickScanRunner* runner = quickRunner_.get();
    quickTask_ = QtConcurrent::run(QThreadPool::globalInstance(), [runner] { return runner->results(); });
    watcher->setFuture(quickTask_);
}

void ScanServiceInProcess::startDeepScanOnSource(dal::IBlockSource& source) {
    endDeepScan();
    currentSource_ = &source;
    scan::DeepScanOptions options;
    options.retries = 2;
    // Runs on the deep-scan worker; the copy crosses to this thread in a queued call, which is
    // dropped if the service is gone by then.
    options.on_file_found = [this](const scan::CarvedFile& file) {
        QMetaObject::invokeMethod(
            this, [this, file] { emit fileFound(file); }, Qt::QueuedConnection);
    };
    deepSession_ = std::make_unique<scan::DeepScanSession>(std::move(options));
    emit stateChanged(scanStateLabel(static_cast<int>(scan::ScanState::Scanning)));
    deepSession_->start(source);
    pollTimer_.start();
}

void ScanServiceInProcess::poll() {
    if (searchRun_) {
        scan::ScanProgress p;
        {
            std::lock_guard lock(searchRun_->mutex);
            p = searchRun_->progress;
        }
        emit progressChanged(p);
        return;
    }
    if (!deepSession_) return;
    emit progressChanged(deepSession_->progress());
    const scan::ScanState state = deepSession_->state();
    if (!scan::is_final(state)) {
        emit stateChanged(scanStateLabel(static_cast<int>(state)));
        return;
    }
    pollTimer_.stop();
    const scan::DeepScanResult result = deepSession_->result();  // joins the worker
    // The worker has posted its last file: deliver every file still queued before the final
    // label, so that views have the whole list when the scan ends.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    emit stateChanged(scanStateLabel(static_cast<int>(state)));
    emit deepScanFinished(result);
}

}  // namespace tarnvik::desktop
