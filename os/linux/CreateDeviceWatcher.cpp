// create_device_watcher on Linux.
#include "os/IDeviceWatcher.h"
#include "os/linux/LinuxDeviceWatcher.h"

namespace tarnvik::os {

std::unique_ptr<IDeviceWatcher> create_device_watcher() { return std::make_unique<linux_os::LinuxDeviceWatcher>(); }

}  // namespace tarnvik::os
