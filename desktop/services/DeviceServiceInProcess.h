// The device service in the program's own process: the shared drive list over the platform's
// watcher. The first listing, which opens every drive, runs on a pool thread; hot-plug events
// come on the watcher's thread. Both are handed to the service's thread.
#pragma once

#include <memory>

#include "desktop/services/DeviceOpener.h"
#include "desktop/services/IDeviceService.h"
#include "operations/Drives.h"

namespace tarnvik::desktop {

class DeviceServiceInProcess final : public IDeviceService {
    Q_OBJECT
public:
    // The platform's watcher and the platform's open_raw_device.
    explicit DeviceServiceInProcess(QObject* parent = nullptr);
    // Another watcher and opener, for tests and for working on image files. A null watcher
    // lists nothing and never reports.
    DeviceServiceInProcess(std::unique_ptr<os::IDeviceWatcher> watcher, DeviceOpener opener, QObject* parent = nullptr);
    // Stops the watcher; events still queued are dropped, a listing still running is not delivered.
    ~DeviceServiceInProcess() override;

    void start() override;
    void refresh() override;

private:
    // Lists the drives on a pool thread and emits devicesEnumerated with them.
    void list(bool thenWatch);
    void startWatching();

    // Shared with the listing's task, which may outlive the service.
    std::shared_ptr<dal::DeviceEnumerator> enumerator_;
};

}  // namespace tarnvik::desktop
