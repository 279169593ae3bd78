/*
 * Forwards reads and health queries to the owned device.
 */
#include "dal/RawDeviceBlockSource.h"

namespace tarnvik::dal {

// device_ is initialised before geometry_, so the geometry is read from the device already taken
// over.
RawDeviceBlockSource::RawDeviceBlockSource(std::unique_ptr<os::IRawDevice> device)
    : device_(std::move(device)), geometry_(device_->geometry()) {}

ReadResult RawDeviceBlockSource::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    return device_->read(offset, buffer);
}

DeviceHealth RawDeviceBlockSource::health() const { return device_->health(); }

}  // namespace tarnvik::dal
