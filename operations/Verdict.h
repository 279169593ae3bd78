// How a job ended and what became of each file it wrote, decided once for both programs: the
// command line tells a verdict by its exit code and its words, the desktop by the colour and the
// words of its page, so that the same source gives the same counts and verdicts in both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "deep/DeepScanResult.h"
#include "output/CloneResult.h"
#include "recover/RecoverResult.h"
#include "scan/ScanEntry.h"

namespace tarnvik::operations {

enum class Verdict {
    Done,          // everything asked was done
    Unreadable,    // done, but some data could not be read, or is another file's by now
    NothingFound,  // nothing to work on: no file system recognised, no entry matched
    Failed,        // the work, or some of it, failed
    Cancelled,     // stopped by the user
};

// What became of one entry a recovery was asked to write.
enum class EntryAction {
    Recovered,               // written whole: placed holds the file
    PartlyUnreadable,        // written, but result.unreadable_bytes of it could not be read
    Overwritten,             // written, but the quick scan found its clusters reused: other data by now
    CrossLinked,             // written, but another live file claims some of its clusters too
    Failed,                  // result says why
    FolderFailed,            // a folder (live or deleted) could not be made in the recovery folder
    SkippedWithoutClusters,  // a deleted file with a size but no recorded clusters
    // Not written: its repeated bytes (clusters other entries claim too, or that its own extents
    // name twice) would take the bytes such files may write in one recovery past the source's
    // size, so that a crafted volume cannot fill the target. result.message says how many.
    SkippedRepeated,
    Cancelled,               // stopped while it was written: nothing is kept of it
    AlreadyThere,            // an earlier recovery left this very file (same name, size and content): not written again
    SourceGone,              // the source disappeared while the file was read: the recovery ends here
};

// The action for a file a recovery tried to write, from its result and what the scan knew of its
// clusters (carved files: Unknown).
EntryAction entry_action(const recover::RecoverResult& result, scan::Recoverability recoverability);
// Whether a file was left in the recovery folder: whole, with unreadable bytes, overwritten,
// cross-linked, or already there from an earlier run.
bool entry_written(EntryAction action);

// The command line's word for an action ("recovered", "unreadable", "overwritten",
// "cross-linked", "failed", "skipped", "interrupted", "already_there"), also the record of its
// JSON lines.
const char* entry_action_name(EntryAction action);
// Why an entry was not recovered whole, for people; empty for a recovered one. message is the
// recovery's own (result.message).
std::string entry_action_reason(EntryAction action, const std::string& message);
// The reason of a file skipped for its repeated bytes (SkippedRepeated).
std::string repeated_skip_reason(std::uint64_t repeated_bytes);
// The outcome of one file as a sentence: "Recovered", "Recovered with 4096 unreadable bytes",
// "Overwritten: its clusters hold other data now", "Cross-linked: another file claims some of its
// clusters too", "Failed: <why>", "Skipped: <why>", "Interrupted", "Already there".
std::string entry_outcome_text(EntryAction action, const recover::RecoverResult& result);

// A quick scan gave nothing to list: no file system recognised, or one that could not be read.
bool nothing_scanned(const scan::ScanResults& results);
// Unreadable when metadata reads failed (entries may be missing), else NothingFound when
// nothing_scanned, else Done.
Verdict quick_scan_verdict(const scan::ScanResults& results);

// The unreadable areas of a sweep as people see them: defects that touch merged into one (a bad
// area of 8 MiB is one area, not 2,048 blocks); each keeps the first block's error code. The
// checkpoint keeps its blocks one by one.
std::vector<scan::DefectRegion> merged_defects(const std::vector<scan::DefectRegion>& defects);
std::uint64_t defect_bytes(const std::vector<scan::DefectRegion>& areas);

// A deep scan, and the recovery of its carved files when they were recovered as found.
Verdict deep_scan_verdict(const scan::DeepScanResult& scan, std::uint64_t recover_failures,
                          std::uint64_t recover_unreadable);

Verdict clone_verdict(const target::CloneResult& result);

// "4096 bytes in 2 areas could not be read (at offset 1048576, 512 bytes; ...)": the total and
// the first few areas; "" for none.
std::string read_failures_summary(const std::vector<dal::ReadFailure>& failures);

// One line for each way the parser found the volume's metadata damaged: directory data that
// could not be read, FAT sectors no copy gave or another copy gave, copies that differ, folders
// cut short or too deep to enter. None for a healthy volume.
std::vector<std::string> metadata_damage_lines(const scan::MetadataDamage& damage);

// "Partition #1: boot sector damaged; read from its backup at sector 6", one line per volume
// read through the copy of its boot sector.
std::vector<std::string> boot_sector_backup_lines(const std::vector<scan::BootSectorBackupUse>& uses);

}  // namespace tarnvik::operations
