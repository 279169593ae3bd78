// Recovering the files of a quick scan into a recovery folder, recreating their directories:
// the filters the user chose, and what was done with each entry they let through.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/DateRange.h"
#include "records/IBlockSource.h"
#include "operations/Verdict.h"
#include "recover/RecoveryFolder.h"
#include "scan/ScanEntry.h"

namespace tarnvik::operations {

struct TreeFilter {
    bool deleted_only = false;
    // As the user wrote them (see PathPattern); an entry is taken when any of them matches its
    // path. None takes everything.
    std::vector<std::string> path_patterns;
    // Leaves out the file systems' own metadata files (see ScanEntry::system_file).
    bool leave_out_system_files = false;
    // Files by their modification time. When it bounds anything, folders are not taken for
    // themselves: each is made as a file that passes needs it.
    DateRange modified{};
};


struct EntryRecovery {
    const scan::ScanEntry& entry;
    EntryAction action;
    recover::PlacedFile placed;  // the actions that tried to write a file
};

struct TreeRecoveryTotals {
    std::uint64_t matched = 0;     // entries the filter let through, folders included
    std::uint64_t recovered = 0;   // whole and trustworthy files only
    std::uint64_t unreadable = 0;  // PartlyUnreadable
    std::uint64_t overwritten = 0;
    std::uint64_t cross_linked = 0;
    std::uint64_t failed = 0;  // Failed and FolderFailed
    std::uint64_t skipped = 0;           // SkippedWithoutClusters and SkippedRepeated
    std::uint64_t repeated_skipped = 0;  // SkippedRepeated
    std::uint64_t repeated_limit = 0;    // the repeated bytes one recovery may write: the source's size
    std::uint64_t already_there = 0;     // AlreadyThere (those with unreadable bytes count in unreadable too)
    std::uint64_t bytes = 0;             // written into recovered files
    // Per pattern of the filter, in its order: the entries it matched (also those another
    // pattern matched too), among those the other filters let through.
    std::vector<std::uint64_t> pattern_matches;
    std::uint64_t system_files_left_out = 0;  // that the filter would have taken otherwise
    bool stopped = false;                     // the stop request ended the recovery before its last entry
    std::string source_gone;                  // the source disappeared: why, for people; the recovery ended there

    // Nothing failed, but some file is not whole, holds other data now, shares clusters with
    // another or was left out for its repeated bytes.
    bool doubtful() const { return unreadable > 0 || overwritten > 0 || cross_linked > 0 || repeated_skipped > 0; }
    // Cancelled when stopped, Failed when something failed or the source disappeared, Unreadable
    // when doubtful.
    Verdict verdict() const;
};

// How far a recovery has come, in the files it will write: those the filter takes, without the
// folders and the deleted files that have no clusters to read.
struct TreeRecoveryProgress {
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0;  // of the files done, and of the file being written so far
    std::uint64_t bytes_total = 0;
    std::string current;  // the disk path of the file being written; empty when none is
};

// How a caller steers a recovery beyond the filter: the entries it picked, and a way to stop.
struct TreeRecoveryControl {
    // By entry index of the results: when set, only the marked entries the filter lets through
    // are taken (the folders of a taken file are made as it needs them, marked or not).
    const std::vector<bool>* selected = nullptr;
    // Asked before each entry; once it answers true no further entry is started. No file is
    // left half written: the file being written is finished first, or, with give_up_file,
    // given up between its chunks (it was written under a temporary name, which is removed).
    std::function<bool()> stop_requested;
    bool give_up_file = false;
    // The bytes of the file being written, as it is written.
    recover::ProgressCallback file_progress;
    // Before the first file, as each file starts, between its chunks and after the last.
    std::function<void(const TreeRecoveryProgress&)> progress;
    // Entries that carry a partition index go below that partition's folder; false when one
    // partition was chosen and its tree goes straight into the recovery folder.
    bool partition_folders = true;
};

// The folder of the recovery folder that the tree of the partition with this index goes into,
// when a whole drive was scanned partition by partition: "partition-" and the index as the
// partition table numbers it (from 0).
std::string partition_folder_name(int partition_index);

// Runs on the caller's thread. Entries are taken in scan order; on_entry, when set, is called
// for every entry the filter lets through except a folder made (or found made) without trouble,
// in scan order. Files are finished in batches (see RecoveryFolder::recover_batched): a
// written file is told of only once it is on the disk under its name, so on_entry lags the
// writing by up to a batch; a stop finishes and tells the files complete by then.
// source is the one the results were scanned from. The repeated bytes of the files written
// (ScanEntry::repeated_bytes) add up to at most the source's size; a file that would pass it is
// skipped (SkippedRepeated). Entries that name a volume of the results go below that volume's
// folder (a partition's only as TreeRecoveryControl says), others that carry a partition index
// below that partition's (see TreeRecoveryControl); the filter sees their paths as on the disk.
TreeRecoveryTotals recover_tree(dal::IBlockSource& source, const scan::ScanResults& results,
                                recover::RecoveryFolder& folder, const TreeFilter& filter,
                                const std::function<void(const EntryRecovery&)>& on_entry = {},
                                const TreeRecoveryControl& control = {});

}  // namespace tarnvik::operations
