// open_raw_device on Linux: block device nodes and regular files (disk images).
#include "os/IRawDevice.h"
#include "os/linux/LinuxRawDevice.h"

namespace tarnvik::os {

std::unique_ptr<IRawDevice> open_raw_device(const std::string& physical_path) {
    auto device = std::make_unique<linux_os::LinuxRawDevice>(physical_path);
    if (!device->is_open()) return nullptr;
    return device;
}

}  // namespace tarnvik::os
