#include "partition/PartitionLayout.h"

namespace tarnvik::partition {

const char* scheme_name(PartitionScheme scheme) {
    switch (scheme) {
        case PartitionScheme::None: return "None";
        case PartitionScheme::Mbr: return "MBR";
        case PartitionScheme::Gpt: return "GPT";
    }
    return "Unknown";
}

const char* kind_name(PartitionKind kind) {
    switch (kind) {
        case PartitionKind::Primary: return "Primary";
        case PartitionKind::Extended: return "Extended";
        case PartitionKind::Logical: return "Logical";
        case PartitionKind::Gpt: return "GPT";
    }
    return "Unknown";
}

}  // namespace tarnvik::partition
