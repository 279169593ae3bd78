// The drive list and its hot-plug events, moved from the listing's and the watcher's threads to
// the service's.
#include "desktop/services/DeviceServiceInProcess.h"

#include <QFutureWatcher>
#include <QMetaObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace tarnvik::desktop {

DeviceServiceInProcess::DeviceServiceInProcess(QObject* parent)
    : IDeviceService(parent), enumerator_(operations::machine_drives()) {
    registerServiceMetaTypes();
}

DeviceServiceInProcess::DeviceServiceInProcess(std::unique_ptr<os::IDeviceWatcher> watcher, DeviceOpener opener,
                                               QObject* parent)
    : IDeviceService(parent), enumerator_(operations::drives_of(std::move(watcher), std::move(opener))) {
    registerServiceMetaTypes();
}

DeviceServiceInProcess::~DeviceServiceInProcess() { enumerator_->stop_watching(); }

void DeviceServiceInProcess::start() { list(true); }

void DeviceServiceInProcess::refresh() { list(false); }

void DeviceServiceInProcess::list(bool thenWatch) {
    // Listing opens every drive: a slow or failing one must not hold the window.
    auto* watcher = new QFutureWatcher<std::vector<dal::DeviceRecord>>(this);
    connect(watcher, &QFutureWatcher<std::vector<dal::DeviceRecord>>::finished, this, [this, watcher, thenWatch] {
        watcher->deleteLater();
        emit devicesEnumerated(watcher->result());
        // Arrivals and removals are told after the list, so that they apply to it.
        if (thenWatch) startWatching();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
                                         [enumerator = enumerator_] { return enumerator->enumerate(); }));
}

void DeviceServiceInProcess::startWatching() {
    // The handler runs on the watcher's notification thread; the signals go out on this one.
    // Calls still queued when the service is destroyed are dropped with it.
    enumerator_->start_watching([this](const dal::EnumerationEvent& event) {
        QMetaObject::invokeMethod(
            this,
            [this, event] {
                if (event.kind == dal::EnumerationEvent::Removed) emit deviceRemoved(event.device.info.physical_path);
                else emit deviceAdded(event.device);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace tarnvik::desktop
