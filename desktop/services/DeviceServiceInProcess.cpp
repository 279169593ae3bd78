// The drive list and its hot-plug events, moved from the watcher's thread to the service's.
#include "desktop/services/DeviceServiceInProcess.h"

#include <QMetaObject>

namespace tarnvik::desktop {

DeviceServiceInProcess::DeviceServiceInProcess(QObject* parent)
    : DeviceServiceInProcess(os::create_device_watcher(), os::open_raw_device, parent) {}

DeviceServiceInProcess::DeviceServiceInProcess(std::unique_ptr<os::IDeviceWatcher> watcher, DeviceOpener opener,
                                               QObject* parent)
    : IDeviceService(parent), enumerator_(std::move(watcher), std::move(opener)) {
    registerServiceMetaTypes();
}

DeviceServiceInProcess::~DeviceServiceInProcess() { enumerator_.stop_watching(); }

void DeviceServiceInProcess::start() {
    emit devicesEnumerated(enumerator_.enumerate());
    // The handler runs on the watcher's notification thread; the signals go out on this one.
    // Calls still queued when the service is destroyed are dropped with it.
    enumerator_.start_watching([this](const dal::EnumerationEvent& event) {
        QMetaObject::invokeMethod(
            this,
            [this, event] {
                if (event.kind == dal::EnumerationEvent::Removed) emit deviceRemoved(event.device.info.physical_path);
                else emit deviceAdded(event.device);
            },
            Qt::QueuedConnection);
    });
}

void DeviceServiceInProcess::refresh() { emit devicesEnumerated(enumerator_.enumerate()); }

}  // namespace tarnvik::desktop
