// The device service in the program's own process: a DeviceEnumerator over the platform's
// watcher, whose notification-thread events are handed to the service's thread.
#pragma once

#include <memory>

#include "dal/DeviceEnumerator.h"
#include "desktop/services/DeviceOpener.h"
#include "desktop/services/IDeviceService.h"
#include "os/IDeviceWatcher.h"

namespace tarnvik::desktop {

class DeviceServiceInProcess final : public IDeviceService {
    Q_OBJECT
public:
    // The platform's watcher (create_device_watcher) and os::open_raw_device.
    explicit DeviceServiceInProcess(QObject* parent = nullptr);
    // Another watcher and opener, for tests and for working on image files. A null watcher
    // lists nothing and never reports.
    DeviceServiceInProcess(std::unique_ptr<os::IDeviceWatcher> watcher, DeviceOpener opener, QObject* parent = nullptr);
    // Stops the watcher before the enumerator goes; events still queued are dropped.
    ~DeviceServiceInProcess() override;

    void start() override;
    void refresh() override;

private:
    dal::DeviceEnumerator enumerator_;
};

}  // namespace tarnvik::desktop
