// What a card or the detail pane shows for one drive, and the rules that make those texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/DeviceHealth.h"
#include "records/DeviceRecord.h"

namespace tarnvik::desktop {

struct DeviceDisplay {
    std::string physicalPath;
    std::string title;          // model, else the first volume label, else "Unknown device"
    std::string capacityText;   // "512.1 GB"; empty when inaccessible
    std::string interfaceText;  // "USB SSD", or the administrator hint when inaccessible
    std::string layoutText;     // summary of the mounted volumes; empty when inaccessible
    dal::HealthState health = dal::HealthState::Unknown;
    bool atRisk = false;
    bool inaccessible = false;  // the drive could not be read: no model, size or bus
};

DeviceDisplay makeDeviceDisplay(const dal::DeviceRecord& record);

// "Unrecognized layout - still scannable" without volumes; otherwise "2 volumes (System C:,
// Data D:)": the count, then the volumes that have a drive letter or else a mount point, each
// named by its label (when it has one) and that letter or mount point.
std::string layoutSummaryText(const std::vector<dal::VolumeInfo>& volumes);

}  // namespace tarnvik::desktop
