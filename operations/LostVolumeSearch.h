// The lost-volume search as both programs run it: the source's table read as the quick scan reads
// it, one sweep over the source, and the volumes that sweep found, with which of them the table
// holds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deep/ScanProgress.h"
#include "lost/FoundVolume.h"
#include "lost/SweepFindings.h"
#include "partition/PartitionLayout.h"
#include "records/IBlockSource.h"
#include "records/ReadFailure.h"

namespace tarnvik::operations {

struct LostSearchControl {
    std::function<void(const scan::ScanProgress&)> on_progress;  // after every piece swept
    std::function<bool()> stop_requested;                        // asked between pieces; true ends the sweep there
    int retries = 2;
};

struct LostVolumeListing {
    std::vector<lost::FoundVolume> volumes;
    std::uint64_t bytes_swept = 0;
    std::uint64_t bytes_total = 0;
    bool cancelled = false;
    std::vector<dal::ReadFailure> unreadable;  // areas of the sweep that did not read
};

// Sweeps for what finds volumes only: boot sectors, their copies, table sectors, GPT headers and
// the file table's first records. table is the source's table as read_volume_layout gives it.
LostVolumeListing search_lost_volumes(dal::IBlockSource& source, const partition::PartitionLayout& table,
                                      const LostSearchControl& control);

// The sfdisk script that would write a table holding volumes (lost::sfdisk_script).
std::string sfdisk_script(const std::vector<lost::FoundVolume>& volumes, std::uint32_t sector_size,
                          std::uint64_t source_size);

// The sweep of the search with control's hooks; index_metadata as LostSweepOptions says.
lost::SweepFindings sweep_with_control(dal::IBlockSource& source, const LostSearchControl& control,
                                       bool index_metadata);

}  // namespace tarnvik::operations
