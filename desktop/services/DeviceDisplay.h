// What a card or the detail pane shows for one drive, and the rules that make those texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/DeviceHealth.h"
#include "records/DeviceRecord.h"

namespace tarnvik::desktop {

struct DeviceDisplay {
    std::string physicalPath;   // shown under the title: two drives of one model differ by it
    std::string title;          // model, else the first volume label, else "Unknown device";
                                // "Drive inaccessible" when it cannot be read and has no model
    std::string capacityText;   // "512.1 GB"; empty when the size is not known
    std::string interfaceText;  // "USB SSD", or the access hint when nothing is known of the drive
    std::string summaryText;    // capacity and interface, "512.1 GB - USB SSD", as far as known
    // Summary of the volumes ("No partition table found" for a drive whose table is gone or never
    // was); empty when inaccessible.
    std::string layoutText;
    std::string accessHint;     // what to do to read it (or that the system refused it); empty unless inaccessible
    dal::HealthState health = dal::HealthState::Unknown;
    bool atRisk = false;
    bool inaccessible = false;  // the drive could not be read
};

DeviceDisplay makeDeviceDisplay(const dal::DeviceRecord& record);

// The sentence that follows "Could not open ..." when a drive cannot be opened: what gets it
// opened here. On Windows the program is started elevated; elsewhere it runs as the user and the
// dashboard's banner asks for access to the drives.
const char* openFailureAdvice();

// "No file system recognised - still scannable" without volumes; "CARD FAT32, no partition
// table" for one file system that is the whole drive (of size_bytes); otherwise "2 volumes
// (System C:, Data NTFS /media/data)": the count, then each volume by its label, file system and
// drive letter or mount point, as far as they are known (one with none of them is counted only).
std::string layoutSummaryText(const std::vector<dal::VolumeInfo>& volumes, std::uint64_t size_bytes = 0);

}  // namespace tarnvik::desktop
