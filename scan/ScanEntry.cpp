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

void apply_local_time_zone(ScanResults& results, const LocalTimeZone& zone) {
    for (auto& e : results.entries) e.times.to_utc(zone);
}

}  // namespace tarnvik::scan
