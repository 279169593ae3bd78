// The one pass of the lost-volume search: the source read from its first byte to its last at the
// deep scan's pace (its sweep pipeline, its read plan, its handling of unreadable blocks), every
// sector looked at for boot sectors, partition-table sectors and GPT headers and, when asked,
// for the metadata of file systems that were there before (NTFS file records, FAT directory
// sectors, exFAT entry sets), which go into a compact index.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>

#include "deep/ScanProgress.h"
#include "lost/SweepFindings.h"
#include "records/IBlockSource.h"

namespace tarnvik::lost {

struct LostSweepOptions {
    // Index the metadata a volume can be rebuilt from. Without it the pass keeps only what finds
    // volumes: boot and table sectors, GPT headers, and the file table's own first records.
    bool index_metadata = true;
    std::int32_t retries = 2;  // extra attempts for a block that fails
    std::stop_token stop;      // asked before each piece
    // After every piece, with the rate and the time left; on the sweeping thread.
    std::function<void(const scan::ScanProgress&)> on_progress;
    // Bounds of the index; findings beyond them are dropped and the findings say so. The
    // defaults keep the index within about 400 MiB.
    std::size_t max_records = 3'000'000;
    std::size_t max_sets = 3'000'000;
    std::size_t max_directory_sectors = 8'000'000;
    std::size_t max_sectors_kept = 65'536;  // boot, table and GPT sectors
    std::uint64_t max_name_bytes = 96ull << 20;
    // How the pipeline reads (0: the source's plan and the deep scan's defaults); small sources
    // are read on the calling thread.
    std::uint64_t piece_size = 0;
    std::size_t read_threads = 0;
};

// Never throws for bad data; a read that fails after its retries is listed in unreadable and
// the pass goes on after it.
SweepFindings sweep_for_volumes(dal::IBlockSource& source, const LostSweepOptions& options);

}  // namespace tarnvik::lost
