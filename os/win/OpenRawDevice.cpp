// open_raw_device on Windows: "\\.\PhysicalDriveN" paths, and image files.
#include "os/IRawDevice.h"
#include "os/win/WinRawDevice.h"

namespace tarnvik::os {

std::unique_ptr<IRawDevice> open_raw_device(const std::string& physical_path) {
    auto device = std::make_unique<win::WinRawDevice>(physical_path);
    if (!device->is_open()) return nullptr;
    return device;
}

dal::DeviceInfo describe_unopened_drive(const std::string& physical_path) {
    dal::DeviceInfo info;
    info.physical_path = physical_path;
    return info;
}

}  // namespace tarnvik::os
