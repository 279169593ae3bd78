/*
 * Maps the bus and media enumerators to fixed strings, one switch for each mapping. The pointers
 * returned are to string literals, so they stay valid for the whole run and the caller frees
 * nothing. A value that matches no case, such as a number cast to the enum, takes the default
 * branch, so the result is never null.
 */
#include "records/DeviceInfo.h"

namespace tarnvik::dal {

const char* bus_type_text(BusType bus) {
    switch (bus) {
    case BusType::Scsi: return "SCSI";
    case BusType::Atapi: return "ATAPI";
    case BusType::Ata: return "ATA";
    case BusType::FireWire: return "FireWire";
    case BusType::Usb: return "USB";
    case BusType::Raid: return "RAID";
    case BusType::IScsi: return "iSCSI";
    case BusType::Sas: return "SAS";
    case BusType::Sata: return "SATA";
    case BusType::Sd: return "SD";
    case BusType::Mmc: return "MMC";
    case BusType::Virtual: return "Virtual";
    // Shares its text with Virtual, so the text can't be turned back into the enumerator;
    // bus_type_name keeps the two apart.
    case BusType::FileBackedVirtual: return "Virtual";
    case BusType::StorageSpaces: return "Storage Spaces";
    case BusType::Nvme: return "NVMe";
    case BusType::Ufs: return "UFS";
    default: return "Unknown bus";
    }
}

const char* bus_type_name(BusType bus) {
    switch (bus) {
    case BusType::Scsi: return "Scsi";
    case BusType::Atapi: return "Atapi";
    case BusType::Ata: return "Ata";
    case BusType::FireWire: return "FireWire";
    case BusType::Usb: return "Usb";
    case BusType::Raid: return "Raid";
    case BusType::IScsi: return "IScsi";
    case BusType::Sas: return "Sas";
    case BusType::Sata: return "Sata";
    case BusType::Sd: return "Sd";
    case BusType::Mmc: return "Mmc";
    case BusType::Virtual: return "Virtual";
    case BusType::FileBackedVirtual: return "FileBackedVirtual";
    case BusType::StorageSpaces: return "StorageSpaces";
    case BusType::Nvme: return "Nvme";
    case BusType::Ufs: return "Ufs";
    // BusType::Unknown ends here too; bus_type_text gives "Unknown bus" for it.
    default: return "Unknown";
    }
}

const char* media_kind_name(MediaKind kind) {
    switch (kind) {
    case MediaKind::Hdd: return "Hdd";
    case MediaKind::Ssd: return "Ssd";
    case MediaKind::Nvme: return "Nvme";
    case MediaKind::Removable: return "Removable";
    default: return "Unknown";
    }
}

}  // namespace tarnvik::dal
