#include "os/linux/LinuxBlockDeviceProbe.h"

namespace tarnvik::os::linux_os {

bool describe_block_device(int, const std::string&, dal::DeviceInfo&, std::vector<dal::VolumeInfo>&) {
    return false;
}

dal::DeviceHealth query_block_device_health(int, const std::string&, const dal::DeviceInfo&) { return {}; }

}  // namespace tarnvik::os::linux_os
