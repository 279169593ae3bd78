// open_raw_device on Linux: block device nodes and regular files (disk images).
#include "os/IRawDevice.h"
#include "os/linux/LinuxBlockDeviceProbe.h"
#include "os/linux/LinuxRawDevice.h"

namespace tarnvik::os {

std::unique_ptr<IRawDevice> open_raw_device(const std::string& physical_path) {
    auto device = std::make_unique<linux_os::LinuxRawDevice>(physical_path);
    if (!device->is_open()) return nullptr;
    return device;
}

dal::DeviceInfo describe_unopened_drive(const std::string& physical_path) {
    dal::DeviceInfo info;
    if (!linux_os::describe_block_device_from_sysfs(physical_path, info)) info = dal::DeviceInfo{};
    info.physical_path = physical_path;
    return info;
}

}  // namespace tarnvik::os
