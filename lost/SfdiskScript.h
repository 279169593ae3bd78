// The sfdisk script that would write a partition table holding the volumes the search found,
// for the user to apply to a copy of the source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lost/FoundVolume.h"

namespace tarnvik::lost {

// The volumes a restored table would hold: none nested inside another, none overlapping one
// kept before it (of two that overlap, the one the current table holds, then the one its own
// boot sector found, then the larger), in start order.
std::vector<FoundVolume> volumes_for_table(const std::vector<FoundVolume>& volumes);

// "label: gpt" with the entries' types, GUIDs and names when the volumes came from a GPT's
// entries, else "label: dos" with each file system's usual type (logical partitions in an
// extended container when extended boot records described them or more than four are found).
// Sizes are the partition entries' where an entry described the volume, else the file
// system's own in whole sectors, taken on to the next MiB when the volume starts on one and the
// space up to there is free (before the next volume, inside source_size): partitioning tools
// make partitions of whole MiB, and mkfs.vfat leaves the last sectors short of a cluster unused.
std::string sfdisk_script(const std::vector<FoundVolume>& volumes, std::uint32_t sector_size,
                          std::uint64_t source_size);

}  // namespace tarnvik::lost
