// create_device_watcher on Windows.
#include "os/IDeviceWatcher.h"
#include "os/win/WinDeviceWatcher.h"

namespace tarnvik::os {

std::unique_ptr<IDeviceWatcher> create_device_watcher() { return std::make_unique<win::WinDeviceWatcher>(); }

}  // namespace tarnvik::os
