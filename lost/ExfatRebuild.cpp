#include "lost/VolumeRebuild.h"

namespace tarnvik::lost {

std::vector<LostTree> rebuild_exfat(const SweepFindings&, const RebuildHints&, const SourceClaims&,
                                    dal::IBlockSource&) {
    return {};
}

}  // namespace tarnvik::lost
