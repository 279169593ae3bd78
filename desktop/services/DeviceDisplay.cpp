// The texts of a drive card: capacity in decimal units, bus and medium, the volume summary.
#include "desktop/services/DeviceDisplay.h"

#include "common/CapacityText.h"

namespace tarnvik::desktop {
namespace {

// Unknown leaves the switch and gets the generic word, so a USB drive of unknown medium reads "USB
// device".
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

// The program asks for access itself on Linux; on Windows it has to be started elevated.
#ifdef _WIN32
const char* const kAccessHint = "Run tvDesktop as Administrator to read this drive";
const char* const kOpenFailureAdvice = "If this keeps happening, try running tvdesktop as Administrator.";
#else
const char* const kAccessHint = "Grant access to drives (above) to read this drive";
const char* const kOpenFailureAdvice =
    "If Tarnvik may not read drives yet, use \"Grant access to drives\" on the dashboard.";
#endif
const char* const kRefusedHint = "The system refused to open this drive for reading";

// "Data NTFS /media/data": the parts of a volume that are known, in that order.
std::string volumeName(const dal::VolumeInfo& volume) {
    // A drive letter wins over a path, and a path counts only when it starts with '/', so other
    // forms of volume path are not shown.
    std::string where;
    if (volume.drive_letter) where = std::string(1, *volume.drive_letter) + ":";
    else if (!volume.volume_path.empty() && volume.volume_path.front() == '/') where = volume.volume_path;
    std::string name;
    const std::string* parts[] = {&volume.label, &volume.file_system, &where};
    for (const std::string* part : parts) {
        if (part->empty()) continue;
        if (!name.empty()) name += ' ';
        name += *part;
    }
    return name;
}

}  // namespace

DeviceDisplay makeDeviceDisplay(const dal::DeviceRecord& record) {
    const auto& info = record.info;
    DeviceDisplay display;
    display.physicalPath = info.physical_path;
    display.health = dal::derive_health_state(record.health);
    display.atRisk = display.health == dal::HealthState::AtRisk;

    // One of model, size or bus is enough to count as known. A drive with none of them is
    // inaccessible even if it was not marked unreadable, so an accessible drive is always a known
    // one.
    const bool known = !info.model.empty() || info.geometry.size_bytes != 0 || info.bus != dal::BusType::Unknown;
    display.inaccessible = record.unreadable || !known;
    display.title = info.model;
    // Labels stand in for a missing model only on accessible drives, and volumes without a label
    // are passed over. An inaccessible drive that has a model keeps it as title.
    if (display.title.empty() && !display.inaccessible) {
        for (const auto& volume : record.volumes) {
            if (volume.label.empty()) continue;
            display.title = volume.label;
            break;
        }
    }
    if (display.title.empty()) display.title = display.inaccessible ? "Drive inaccessible" : "Unknown device";
    if (info.geometry.size_bytes != 0 || !display.inaccessible) display.capacityText = capacity_text(info.geometry.size_bytes);
    const std::string bus = std::string(dal::bus_type_text(info.bus)) + " " + mediumText(info.media_kind);
    const char* hint = record.open_refused ? kRefusedHint : kAccessHint;
    // An unreadable drive still shows bus and medium if anything is known of it; the hint takes
    // their place only when nothing is.
    display.interfaceText = known || !display.inaccessible ? bus : hint;
    display.summaryText = display.capacityText;
    // The separator needs a capacity before it: an unreadable USB SSD of size 0 gives "USB SSD",
    // not " - USB SSD". If its bus is unknown too, the summary stays empty.
    if (info.bus != dal::BusType::Unknown || !display.inaccessible)
        display.summaryText += (display.summaryText.empty() ? "" : " - ") + bus;
    if (display.inaccessible) display.accessHint = hint;
    else if (record.no_partition_table) display.layoutText = "No partition table found";
    else display.layoutText = layoutSummaryText(record.volumes, info.geometry.size_bytes);
    return display;
}

const char* openFailureAdvice() { return kOpenFailureAdvice; }

std::string layoutSummaryText(const std::vector<dal::VolumeInfo>& volumes, std::uint64_t size_bytes) {
    if (volumes.empty()) return "No file system recognised - still scannable";
    const auto& first = volumes.front();
    // A size of 0 means unknown and rules this wording out. A FAT32 volume "CARD" from offset 0 to
    // 1000 on a 1000-byte drive matches; starting at 100 it becomes "1 volume (CARD FAT32)".
    if (volumes.size() == 1 && size_bytes != 0 && first.start_offset == 0 && first.length == size_bytes &&
        !first.file_system.empty())
        return volumeName(first) + ", no partition table";
    std::string text = std::to_string(volumes.size()) + (volumes.size() == 1 ? " volume" : " volumes");
    std::string list;
    for (const auto& volume : volumes) {
        const std::string name = volumeName(volume);
        // The count above already includes nameless volumes, so the list can be shorter than the
        // count; with no names at all the brackets are left out, as in "2 volumes".
        if (name.empty()) continue;
        if (!list.empty()) list += ", ";
        list += name;
    }
    if (!list.empty()) text += " (" + list + ")";
    return text;
}

}  // namespace tarnvik::desktop
