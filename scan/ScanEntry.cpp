#include "scan/ScanEntry.h"

namespace tarnvik::scan {

const char* recoverability_name(Recoverability r) {
    switch (r) {
    case Recoverability::NotDeleted: return "NotDeleted";
    case Recoverability::ClustersFree: return "ClustersFree";
    case Recoverability::ClustersReused: return "ClustersReused";
    case Recoverability::Damaged: return "Damaged";
    default: return "Unknown";
    }
}

}  // namespace tarnvik::scan
