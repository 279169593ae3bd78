#include "desktop/services/LostVolumeSearchLoader.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "desktop/services/ServiceMetaTypes.h"
#include "operations/SourceLayout.h"

namespace tarnvik::desktop {

LostVolumeSearchResult searchLostVolumes(const std::string& physicalPath, const DeviceOpener& opener,
                                         const operations::LostSearchControl& control) {
    LostVolumeSearchResult result;
    const auto source = operations::open_shared_source(opener, physicalPath);
    if (!source) {
        result.error =
            "Could not open this device for reading. If this keeps happening, try running tvdesktop as Administrator.";
        return result;
    }
    const auto table = operations::read_source_layout(*source).layout;
    result.listing = operations::search_lost_volumes(*source, table, control);
    result.ok = true;
    return result;
}

LostVolumeSearchLoader::LostVolumeSearchLoader(QObject* parent) : LostVolumeSearchLoader(DeviceOpener{}, parent) {}

LostVolumeSearchLoader::LostVolumeSearchLoader(DeviceOpener opener, QObject* parent)
    : QObject(parent), opener_(std::move(opener)) {
    registerServiceMetaTypes();
    qRegisterMetaType<LostVolumeSearchResult>("tarnvik::desktop::LostVolumeSearchResult");
    pollTimer_.setInterval(200);
    connect(&pollTimer_, &QTimer::timeout, this, &LostVolumeSearchLoader::poll);
}

LostVolumeSearchLoader::~LostVolumeSearchLoader() { cancel(); }

void LostVolumeSearchLoader::cancel() {
    if (run_) run_->cancelled.store(true);
    run_.reset();
    running_ = false;
    pollTimer_.stop();
}

void LostVolumeSearchLoader::poll() {
    if (!run_) return;
    scan::ScanProgress p;
    {
        std::lock_guard lock(run_->mutex);
        if (!run_->moved) return;
        run_->moved = false;
        p = run_->progress;
    }
    emit progressChanged(path_, p);
}

void LostVolumeSearchLoader::search(const std::string& physicalPath) {
    cancel();
    auto run = std::make_shared<Run>();
    run_ = run;
    path_ = physicalPath;
    running_ = true;
    pollTimer_.start();
    auto* watcher = new QFutureWatcher<LostVolumeSearchResult>(this);
    connect(watcher, &QFutureWatcher<LostVolumeSearchResult>::finished, this, [this, watcher, physicalPath, run] {
        watcher->deleteLater();
        if (run->cancelled.load()) return;
        run_.reset();
        running_ = false;
        pollTimer_.stop();
        emit finished(physicalPath, watcher->result());
    });
    // The task owns copies of what it needs: it may outlive the loader.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [physicalPath, opener = opener_, run] {
        operations::LostSearchControl control;
        control.stop_requested = [run] { return run->cancelled.load(); };
        control.on_progress = [run](const scan::ScanProgress& p) {
            std::lock_guard lock(run->mutex);
            run->progress = p;
            run->moved = true;
        };
        return searchLostVolumes(physicalPath, opener, control);
    }));
}

}  // namespace tarnvik::desktop
