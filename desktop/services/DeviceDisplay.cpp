// The texts of a drive card: capacity in decimal units, bus and medium, the volume summary.
#include "desktop/services/DeviceDisplay.h"

#include "common/CapacityText.h"

#include <cstdio>

namespace tarnvik::desktop {
namespace {

const char* mediumText(dal::MediaKind kind) {
    switch (kind) {
    case dal::MediaKind::Hdd: return "HDD";
    case dal::MediaKind::Ssd: return "SSD";
    case dal::MediaKind::Nvme: return "NVMe";
    case dal::MediaKind::Removable: return "Removable";
    case dal::MediaKind::Unknown: break;
    }
    return "device";
}

}  // namespace


DeviceDisplay makeDeviceDisplay(const dal::DeviceRecord& record) {
    const auto& info = record.info;
    DeviceDisplay display;
    display.physicalPath = info.physical_path;
    display.health = dal::derive_health_state(record.health);
    display.atRisk = display.health == dal::HealthState::AtRisk;

    const bool accessible = !info.model.empty() || info.geometry.size_bytes != 0 || info.bus != dal::BusType::Unknown;
    if (!accessible) {
        display.inaccessible = true;
        display.title = "Drive inaccessible";
        display.interfaceText = "Run tvDesktop as Administrator to read this drive";
        return display;
    }
    display.title = info.model;
    if (display.title.empty()) {
        for (const auto& volume : record.volumes) {
            if (volume.label.empty()) continue;
            display.title = volume.label;
            break;
        }
    }
    if (display.title.empty()) display.title = "Unknown device";
    display.capacityText = capacity_text(info.geometry.size_bytes);
    display.interfaceText = std::string(dal::bus_type_text(info.bus)) + " " + mediumText(info.media_kind);
    display.layoutText = layoutSummaryText(record.volumes);
    return display;
}

std::string layoutSummaryText(const std::vector<dal::VolumeInfo>& volumes) {
    if (volumes.empty()) return "Unrecognized layout - still scannable";
    std::string text = std::to_string(volumes.size()) + (volumes.size() == 1 ? " volume" : " volumes");
    // A volume is named by its drive letter where it has one, else by its mount point (Linux
    // volumes have no letters); one with neither is counted but not listed.
    std::string list;
    for (const auto& volume : volumes) {
        std::string where;
        if (volume.drive_letter) where = std::string(1, *volume.drive_letter) + ":";
        else if (!volume.volume_path.empty() && volume.volume_path.front() == '/') where = volume.volume_path;
        if (where.empty()) continue;
        if (!list.empty()) list += ", ";
        if (!volume.label.empty()) list += volume.label + " ";
        list += where;
    }
    if (!list.empty()) text += " (" + list + ")";
    return text;
}

}  // namespace tarnvik::desktop
