// Identity of one physical drive, and the mounted volumes that lie on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/DeviceGeometry.h"

namespace tarnvik::dal {

// The system's own bus numbering (not the operating system's).
enum class BusType : std::uint8_t {
    Unknown = 0,
    Scsi = 1,
    Atapi = 2,
    Ata = 3,
    FireWire = 4,
    Usb = 5,
    Raid = 6,
    IScsi = 7,
    Sas = 8,
    Sata = 9,
    Sd = 10,
    Mmc = 11,
    Virtual = 12,
    FileBackedVirtual = 13,
    StorageSpaces = 14,
    Nvme = 15,
    Ufs = 16,
};

enum class MediaKind : std::uint8_t { Unknown = 0, Hdd = 1, Ssd = 2, Nvme = 3, Removable = 4 };

// "SCSI", "USB", "Unknown bus", ...: the bus as shown to people.
const char* bus_type_text(BusType bus);
// Stable identifier of the enumerator ("Sata", "FileBackedVirtual", ...).
const char* bus_type_name(BusType bus);
const char* media_kind_name(MediaKind kind);

struct DeviceInfo {
    std::string physical_path;
    std::string model;  // trailing blanks removed; UTF-8
    std::string serial;
    std::string firmware_revision;
    BusType bus = BusType::Unknown;
    MediaKind media_kind = MediaKind::Unknown;
    DeviceGeometry geometry;
    bool trim_enabled = false;
    bool incurs_seek_penalty = false;
    bool image_file = false;  // a disk image file opened as a drive, not a device
};

// One extent of a mounted volume on this drive.
struct VolumeInfo {
    std::string volume_path;           // Windows: the volume GUID path; Linux: the mount point, "" when not mounted
    std::optional<char> drive_letter;  // A-Z; never set on Linux
    std::string label;
    std::string file_system;  // "NTFS", "FAT32", "exFAT", "ext4"...; "" when not known
    std::uint64_t start_offset = 0;
    std::uint64_t length = 0;
};

}  // namespace tarnvik::dal
