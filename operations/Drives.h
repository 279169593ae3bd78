// The drives of the machine as both programs list them: each one described (identity, volumes,
// health) by opening it, and their arrivals and removals as the platform reports them.
#pragma once

#include <memory>
#include <string>

#include "dal/DeviceEnumerator.h"
#include "operations/SourceOpener.h"
#include "os/IDeviceWatcher.h"

namespace tarnvik::operations {

// The platform's watcher of drive arrivals and removals.
std::unique_ptr<os::IDeviceWatcher> machine_drive_watcher();

// The machine's drives through the platform's watcher, opened with opener (none: the platform's
// open_raw_device).
std::unique_ptr<dal::DeviceEnumerator> machine_drives(const SourceOpener& opener = {});
// The drives another watcher lists (tests, image files); a null watcher lists nothing.
std::unique_ptr<dal::DeviceEnumerator> drives_of(std::unique_ptr<os::IDeviceWatcher> watcher,
                                                 const SourceOpener& opener = {});

// One drive or disk image described as a card shows it (an image's volumes by source_volumes);
// a record with only the path when it cannot be opened. Opens it and reads from it: never on a thread that must stay responsive.
dal::DeviceRecord describe_drive(const std::string& path, const SourceOpener& opener = {});

// Whether this process may open drives for reading (root or read access on Linux, an elevated
// token on Windows).
bool can_read_drives();

}  // namespace tarnvik::operations
