/*
 * Builds drive enumerators from a watcher and an opener, and describes single drives or image
 * files. Each opening goes through open_with, so the caller's opener serves listing and describing
 * alike.
 */
#include "operations/Drives.h"

#include "dal/RawDeviceBlockSource.h"
#include "operations/SourceLayout.h"
#include "os/PlatformChecks.h"

namespace tarnvik::operations {
namespace {

dal::DeviceEnumerator::Opener opener_or_platform(const SourceOpener& opener) {
    // The opener is captured by value, since the enumerator keeps this function after the caller's
    // reference may have ended.
    return [opener](const std::string& path) { return open_with(opener, path); };
}

}  // namespace

std::unique_ptr<os::IDeviceWatcher> machine_drive_watcher() { return os::create_device_watcher(); }

std::unique_ptr<dal::DeviceEnumerator> machine_drives(const SourceOpener& opener) {
    return drives_of(machine_drive_watcher(), opener);
}

std::unique_ptr<dal::DeviceEnumerator> drives_of(std::unique_ptr<os::IDeviceWatcher> watcher,
                                                 const SourceOpener& opener) {
    return std::make_unique<dal::DeviceEnumerator>(std::move(watcher), opener_or_platform(opener));
}

dal::DeviceRecord describe_drive(const std::string& path, const SourceOpener& opener) {
    // A throwaway enumerator without a watcher is enough to describe one path.
    dal::DeviceRecord record = dal::DeviceEnumerator(nullptr, opener_or_platform(opener)).describe(path);
    // No platform lists the volumes in an image file: they are read from it here, alike on all.
    if (!record.unreadable && record.info.bus == dal::BusType::FileBackedVirtual) {
        // The image is opened a second time to read its volumes. If that fails, the record keeps
        // what describe gave it.
        if (auto device = open_with(opener, path)) {
            dal::RawDeviceBlockSource source(std::move(device));
            record.volumes = source_volumes(source);
        }
    }
    return record;
}

bool can_read_drives() { return os::process_can_read_drives(); }

}  // namespace tarnvik::operations
