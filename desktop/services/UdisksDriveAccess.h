// Drives opened by the udisks daemon for a program that runs as the user: each drive is looked
// up by its device path (Manager.ResolveDevice) and opened with Block.OpenForBackup, a read-only
// descriptor under polkit's rules; the daemon asks the user to authenticate where the rules
// want it. A drive that OpenForBackup cannot claim for itself (a file system on it is mounted)
// is opened with OpenDevice for reading instead. Linux only.
#pragma once

#include <string>
#include <vector>

#include <QDBusConnection>

#include "operations/DriveAccess.h"

namespace tarnvik::desktop {

// Whether the udisks daemon answers on bus (running, or started when first called).
bool udisksRunsOn(const QDBusConnection& bus);

// Opens paths through the udisks daemon on bus and keeps the descriptors it gives. Blocks
// until every drive is answered, authentication included; call it off the user-interface
// thread. Stops at the first authentication the user dismisses (Cancelled) or that fails.
operations::DriveAccessOutcome openDrivesThroughUdisks(const QDBusConnection& bus,
                                                       const std::vector<std::string>& paths);

}  // namespace tarnvik::desktop
