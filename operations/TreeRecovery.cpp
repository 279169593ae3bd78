#include "operations/TreeRecovery.h"

#include "operations/PathPattern.h"

namespace tarnvik::operations {

std::string partition_folder_name(int partition_index) { return "partition-" + std::to_string(partition_index); }

namespace {

// The path below the recovery folder that an entry's tree is recreated at.
std::string placed_path(const scan::ScanEntry& e) {
    return e.partition_index < 0 ? e.path : "/" + partition_folder_name(e.partition_index) + e.path;
}

// Recovers the entry at its placed path; the entry the caller is told about keeps the path of
// the disk.
recover::PlacedFile recover_placed(dal::IBlockSource& source, const scan::ScanEntry& e, recover::RecoveryFolder& folder,
                                   const TreeRecoveryControl& control) {
    const recover::StopRequest stop = control.give_up_file ? control.stop_requested : recover::StopRequest{};
    if (e.partition_index < 0) return folder.recover(source, e, control.file_progress, stop);
    scan::ScanEntry placed = e;
    placed.path = placed_path(e);
    return folder.recover(source, placed, control.file_progress, stop);
}

}  // namespace

TreeRecoveryTotals recover_tree(dal::IBlockSource& source, const scan::ScanResults& results,
                                recover::RecoveryFolder& folder, const TreeFilter& filter,
                                const std::function<void(const EntryRecovery&)>& on_entry,
                                const TreeRecoveryControl& control) {
    const std::string pattern = anchored_pattern(filter.path_pattern);
    TreeRecoveryTotals totals;
    const auto report = [&](const scan::ScanEntry& e, EntryAction action, recover::PlacedFile placed = {}) {
        switch (action) {
        case EntryAction::Recovered:
            ++totals.recovered;
            totals.bytes += placed.result.bytes_written;
            break;
        case EntryAction::PartlyUnreadable: ++totals.unreadable; break;
        case EntryAction::Overwritten: ++totals.overwritten; break;
        case EntryAction::Failed:
        case EntryAction::FolderFailed: ++totals.failed; break;
        case EntryAction::SkippedWithoutClusters: ++totals.skipped; break;
        case EntryAction::Cancelled: totals.stopped = true; break;
        case EntryAction::AlreadyThere:
            ++totals.already_there;
            if (placed.result.status == safety::OperationStatus::PartlyUnreadable) ++totals.unreadable;
            break;
        case EntryAction::SourceGone:
            // Counted over the whole recovery, not the file it happened in.
            totals.source_gone = "The source disappeared after " +
                                 std::to_string(totals.bytes + placed.result.bytes_written) + " bytes";
            break;
        }
        if (on_entry) on_entry(EntryRecovery{e, action, std::move(placed)});
    };

    for (const auto& e : results.entries)
        if (e.directory) folder.add_directory(placed_path(e), e.name);
    for (std::size_t i = 0; i < results.entries.size(); ++i) {
        const auto& e = results.entries[i];
        if (control.selected && (i >= control.selected->size() || !(*control.selected)[i])) continue;
        if (filter.deleted_only && !e.deleted) continue;
        if (!pattern.empty() && !path_matches(pattern, e.path)) continue;
        if (control.stop_requested && control.stop_requested()) {
            totals.stopped = true;
            break;
        }
        ++totals.matched;
        // A deleted folder is recreated like a live one: the parsers list what it still holds
        // inside it, and an empty one is still the folder the user asked back.
        if (e.directory) {
            if (!folder.folder_for(placed_path(e))) report(e, EntryAction::FolderFailed);
            continue;
        }
        if (e.deleted && e.extents.empty() && e.size > 0) {
            report(e, EntryAction::SkippedWithoutClusters);
            continue;
        }
        auto placed = recover_placed(source, e, folder, control);
        const auto status = placed.result.status;
        if (status == safety::OperationStatus::Cancelled) {
            report(e, EntryAction::Cancelled, std::move(placed));
            break;
        }
        if (placed.result.code == recover::RecoverCode::SourceGone) {
            report(e, EntryAction::SourceGone, std::move(placed));
            break;
        }
        if (placed.result.code == recover::RecoverCode::AlreadyThere) {
            report(e, EntryAction::AlreadyThere, std::move(placed));
            continue;
        }
        const bool written = status == safety::OperationStatus::Success ||
                             status == safety::OperationStatus::PartlyUnreadable;
        EntryAction action = EntryAction::Failed;
        if (written && e.recoverability == scan::Recoverability::ClustersReused) action = EntryAction::Overwritten;
        else if (status == safety::OperationStatus::Success) action = EntryAction::Recovered;
        else if (written) action = EntryAction::PartlyUnreadable;
        report(e, action, std::move(placed));
    }
    return totals;
}

}  // namespace tarnvik::operations
