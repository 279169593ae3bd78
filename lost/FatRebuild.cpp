#include "lost/VolumeRebuild.h"

namespace tarnvik::lost {

std::vector<LostTree> rebuild_fat(const SweepFindings&, const RebuildHints&, const SourceClaims&, dal::IBlockSource&) {
    return {};
}

}  // namespace tarnvik::lost
