/*
 * Opens devices through a given opener or the platform's, and reports every failure as null.
 */
#include "operations/SourceOpener.h"

#include "dal/RawDeviceBlockSource.h"

namespace tarnvik::operations {

std::unique_ptr<os::IRawDevice> open_with(const SourceOpener& opener, const std::string& path) {
    auto device = opener ? opener(path) : os::open_raw_device(path);
    // An opener may return a device that is not open; dropping it here leaves callers a single
    // null check.
    if (device && !device->is_open()) device.reset();
    return device;
}

std::shared_ptr<dal::IBlockSource> open_shared_source(const SourceOpener& opener, const std::string& path) {
    auto device = open_with(opener, path);
    if (!device) return nullptr;
    return std::make_shared<dal::RawDeviceBlockSource>(std::move(device));
}

}  // namespace tarnvik::operations
