#include "operations/SourceOpener.h"

namespace tarnvik::operations {

std::unique_ptr<os::IRawDevice> open_with(const SourceOpener& opener, const std::string& path) {
    auto device = opener ? opener(path) : os::open_raw_device(path);
    if (device && !device->is_open()) device.reset();
    return device;
}

}  // namespace tarnvik::operations
