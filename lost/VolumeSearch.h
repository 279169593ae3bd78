// Turning what the sweep found into volumes: every boot sector and each copy taken as a
// hypothesis about where a volume starts, kept only when the volume lies inside the source and
// its file table stands where the boot sector says; a volume's boot sector and its backup
// merged into one; NTFS volumes found by their file table's first records alone; GPT entries
// behind headers the table reader did not reach; logical partitions of extended boot records.
#pragma once

#include <vector>

#include "lost/FoundVolume.h"
#include "lost/SweepFindings.h"
#include "partition/PartitionLayout.h"
#include "records/IBlockSource.h"

namespace tarnvik::lost {

// Reads the few sectors each hypothesis needs. Volumes come in start order; each file system at
// a start once. current is the source's table as read_partition_table gives it (with its
// partitions' file systems), to tell which volumes it holds.
std::vector<FoundVolume> find_volumes(const SweepFindings& findings, dal::IBlockSource& source,
                                      const partition::PartitionLayout& current);

}  // namespace tarnvik::lost
