#include "scan/ScanEntry.h"

namespace tarnvik::scan {

const char* recoverability_name(Recoverability r) {
    switch (r) {
    case Recoverability::NotDeleted: return "NotDeleted";
    case Recoverability::ClustersFree: return "ClustersFree";
    case Recoverability::ClustersReused: return "ClustersReused";
    case Recoverability::Damaged: return "Damaged";
    case Recoverability::CrossLinked: return "CrossLinked";
    default: return "Unknown";
    }
}

MetadataDamage& MetadataDamage::operator+=(const MetadataDamage& other) {
    directory_bytes_unread += other.directory_bytes_unread;
    directories_cut += other.directories_cut;
    directories_too_deep += other.directories_too_deep;
    fat_bytes_unread += other.fat_bytes_unread;
    fat_bytes_from_copy += other.fat_bytes_from_copy;
    fat_sectors_differing += other.fat_sectors_differing;
    return *this;
}

void apply_local_time_zone(ScanResults& results, const LocalTimeZone& zone) {
    for (auto& e : results.entries) e.times.to_utc(zone);
}

}  // namespace tarnvik::scan
