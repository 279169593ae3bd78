#include "operations/Verdict.h"

#include <algorithm>

namespace tarnvik::operations {

EntryAction entry_action(const recover::RecoverResult& result, scan::Recoverability recoverability) {
    using safety::OperationStatus;
    if (result.code == recover::RecoverCode::SourceGone) return EntryAction::SourceGone;
    if (result.code == recover::RecoverCode::AlreadyThere) return EntryAction::AlreadyThere;
    switch (result.status()) {
    case OperationStatus::Cancelled: return EntryAction::Cancelled;
    case OperationStatus::Success:
    case OperationStatus::PartlyUnreadable:
        // Clusters another file took since: whatever was read is not this file's content.
        if (recoverability == scan::Recoverability::ClustersReused) return EntryAction::Overwritten;
        // Which of the claimants the clusters hold cannot be told: written, but counted apart.
        if (recoverability == scan::Recoverability::CrossLinked) return EntryAction::CrossLinked;
        return result.status() == OperationStatus::Success ? EntryAction::Recovered : EntryAction::PartlyUnreadable;
    default: return EntryAction::Failed;
    }
}

bool entry_written(EntryAction action) {
    return action == EntryAction::Recovered || action == EntryAction::PartlyUnreadable ||
           action == EntryAction::Overwritten || action == EntryAction::CrossLinked ||
           action == EntryAction::AlreadyThere;
}

const char* entry_action_name(EntryAction action) {
    switch (action) {
    case EntryAction::Recovered: return "recovered";
    case EntryAction::PartlyUnreadable: return "unreadable";
    case EntryAction::Overwritten: return "overwritten";
    case EntryAction::CrossLinked: return "cross-linked";
    case EntryAction::Failed:
    case EntryAction::FolderFailed:
    case EntryAction::SourceGone: return "failed";
    case EntryAction::SkippedWithoutClusters:
    case EntryAction::SkippedRepeated: return "skipped";
    case EntryAction::Cancelled: return "interrupted";
    case EntryAction::AlreadyThere: return "already_there";
    }
    return "failed";
}

std::string entry_action_reason(EntryAction action, const std::string& message) {
    switch (action) {
    case EntryAction::Recovered: return {};
    case EntryAction::Overwritten: return "its clusters hold other data now";
    case EntryAction::CrossLinked: return "another file claims some of its clusters too";
    case EntryAction::FolderFailed: return "cannot create the folder";
    case EntryAction::SkippedWithoutClusters: return "deleted file without recorded clusters";
    case EntryAction::AlreadyThere: return "already there, recovered by an earlier run";
    case EntryAction::PartlyUnreadable:
    case EntryAction::Failed:
    case EntryAction::SkippedRepeated:
    case EntryAction::SourceGone:
    case EntryAction::Cancelled: return message;
    }
    return message;
}

std::string repeated_skip_reason(std::uint64_t repeated_bytes) {
    return std::to_string(repeated_bytes) +
           " of its bytes lie in clusters other files claim too, or that it names twice; one recovery writes such "
           "bytes up to the source's size and no further";
}

std::string entry_outcome_text(EntryAction action, const recover::RecoverResult& result) {
    switch (action) {
    case EntryAction::Recovered: return "Recovered";
    case EntryAction::PartlyUnreadable:
        return "Recovered with " + std::to_string(result.unreadable_bytes) + " unreadable bytes";
    case EntryAction::Overwritten: return "Overwritten: " + entry_action_reason(action, result.message);
    case EntryAction::CrossLinked: return "Cross-linked: " + entry_action_reason(action, result.message);
    case EntryAction::Failed:
    case EntryAction::FolderFailed:
    case EntryAction::SourceGone: return "Failed: " + entry_action_reason(action, result.message);
    case EntryAction::SkippedWithoutClusters:
    case EntryAction::SkippedRepeated: return "Skipped: " + entry_action_reason(action, result.message);
    case EntryAction::Cancelled: return "Interrupted";
    case EntryAction::AlreadyThere: return "Already there";
    }
    return {};
}

bool nothing_scanned(const scan::ScanResults& results) {
    return results.outcome != scan::ScanOutcome::Parsed && results.entries.empty();
}

Verdict quick_scan_verdict(const scan::ScanResults& results) {
    // Nothing listed because reads failed is a scan done over unreadable data, not a failure.
    if (!results.read_failures.empty()) return Verdict::Unreadable;
    return nothing_scanned(results) ? Verdict::NothingFound : Verdict::Done;
}

std::vector<scan::DefectRegion> merged_defects(const std::vector<scan::DefectRegion>& defects) {
    std::vector<scan::DefectRegion> sorted = defects;
    std::sort(sorted.begin(), sorted.end(),
              [](const scan::DefectRegion& a, const scan::DefectRegion& b) { return a.offset < b.offset; });
    std::vector<scan::DefectRegion> merged;
    for (const auto& d : sorted) {
        if (!merged.empty() && merged.back().offset + merged.back().length >= d.offset) {
            auto& last = merged.back();
            last.length = std::max(last.offset + last.length, d.offset + d.length) - last.offset;
        } else {
            merged.push_back(d);
        }
    }
    return merged;
}

std::uint64_t defect_bytes(const std::vector<scan::DefectRegion>& areas) {
    std::uint64_t bytes = 0;
    for (const auto& d : areas) bytes += d.length;
    return bytes;
}

Verdict deep_scan_verdict(const scan::DeepScanResult& scan, std::uint64_t recover_failures,
                          std::uint64_t recover_unreadable) {
    switch (scan.status) {
    case scan::DeepScanStatus::Cancelled: return Verdict::Cancelled;
    case scan::DeepScanStatus::Failed: return Verdict::Failed;
    case scan::DeepScanStatus::Completed:
    case scan::DeepScanStatus::LimitReached: break;
    }
    if (recover_failures > 0) return Verdict::Failed;
    // Files may lie in the areas that could not be read: the sweep is done, not whole.
    return recover_unreadable > 0 || !scan.defects.empty() ? Verdict::Unreadable : Verdict::Done;
}

Verdict clone_verdict(const target::CloneResult& result) {
    switch (result.code) {
    case target::CloneCode::Ok: return Verdict::Done;
    case target::CloneCode::Unreadable: return Verdict::Unreadable;
    case target::CloneCode::Cancelled: return Verdict::Cancelled;
    default: return Verdict::Failed;
    }
}

std::string read_failures_summary(const std::vector<dal::ReadFailure>& failures) {
    if (failures.empty()) return {};
    // The first few areas say where; the total says how much.
    constexpr std::size_t kAreasNamed = 4;
    std::uint64_t bytes = 0;
    for (const auto& f : failures) bytes += f.length;
    std::string text = std::to_string(bytes) + " bytes in " + std::to_string(failures.size()) +
                       (failures.size() == 1 ? " area" : " areas") + " could not be read (";
    for (std::size_t i = 0; i < failures.size() && i < kAreasNamed; ++i)
        text += (i ? "; " : "") + std::string("at offset ") + std::to_string(failures[i].offset) + ", " +
                std::to_string(failures[i].length) + " bytes";
    if (failures.size() > kAreasNamed) text += "; ...";
    return text + ")";
}

std::vector<std::string> metadata_damage_lines(const scan::MetadataDamage& d) {
    std::vector<std::string> lines;
    const auto count = [](std::uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    if (d.directory_bytes_unread)
        lines.push_back("Directory data: " + count(d.directory_bytes_unread, "byte", "bytes") +
                        " could not be read; the entries held there are missing.");
    if (d.directories_cut)
        lines.push_back("Directories: " + count(d.directories_cut, "folder's", "folders'") +
                        " cluster chain runs into FAT sectors that could not be read; its entries past "
                        "that point are missing.");
    if (d.fat_bytes_unread)
        lines.push_back("FAT: " + count(d.fat_bytes_unread, "byte", "bytes") +
                        " could not be read from any copy; files whose chains run through them are graded "
                        "Damaged.");
    if (d.fat_bytes_from_copy)
        lines.push_back("FAT: " + count(d.fat_bytes_from_copy, "byte", "bytes") +
                        " that the copy in use could not give were read from another copy.");
    if (d.fat_sectors_differing)
        lines.push_back("FAT: the copies differ in " + count(d.fat_sectors_differing, "sector", "sectors") +
                        "; the copy in use was followed.");
    if (d.directories_too_deep)
        lines.push_back("Directories: " + count(d.directories_too_deep, "folder lies", "folders lie") +
                        " deeper than " + std::to_string(scan::kMaxDirectoryDepth) +
                        " levels and " + (d.directories_too_deep == 1 ? "was" : "were") +
                        " listed but not entered.");
    return lines;
}

std::vector<std::string> boot_sector_backup_lines(const std::vector<scan::BootSectorBackupUse>& uses) {
    std::vector<std::string> lines;
    for (const auto& use : uses) {
        std::string where = use.partition_index >= 0 ? "Partition #" + std::to_string(use.partition_index) + ": "
                            : use.start > 0          ? "Volume at " + std::to_string(use.start) + ": "
                                                     : "";
        std::string text = "boot sector damaged; read from its backup at sector " + std::to_string(use.sector);
        if (where.empty()) text[0] = 'B';
        lines.push_back(where + text);
    }
    return lines;
}

}  // namespace tarnvik::operations
