// Rebuilding the volumes of file systems that are gone from the metadata the sweep indexed:
// NTFS file records grouped into volumes by where their file table lay, FAT directories tied into
// trees by their "." and ".." entries, exFAT entry sets by the clusters their folders name. Only
// metadata that no current volume's parse read is used, and every file is graded by whether a
// current volume uses its clusters now.
#pragma once

#include <cstdint>
#include <vector>

#include "lost/LostTree.h"
#include "lost/SweepFindings.h"
#include "records/IBlockSource.h"

namespace tarnvik::lost {

// What tells where a gone volume lay when its own records do not: the volume starts the source
// still shows (its table's partitions, the volumes the search found, 0), and the boot sectors the
// sweep found, of any age, whose geometry a gone volume may share with the one formatted over it.
struct RebuildHints {
    std::vector<std::uint64_t> starts;
};

// Reads a few index blocks from the source where the file records alone do not place a volume.
std::vector<LostTree> rebuild_ntfs(const SweepFindings& findings, const RebuildHints& hints, const SourceClaims& claims,
                                   dal::IBlockSource& source);

// Reads the directory clusters again from the source.
std::vector<LostTree> rebuild_fat(const SweepFindings& findings, const RebuildHints& hints, const SourceClaims& claims,
                                  dal::IBlockSource& source);

// Reads the FAT, where one of the volume may have survived, from the source.
std::vector<LostTree> rebuild_exfat(const SweepFindings& findings, const RebuildHints& hints,
                                    const SourceClaims& claims, dal::IBlockSource& source);

}  // namespace tarnvik::lost
