#include "operations/TreeRecovery.h"

#include "operations/PathPattern.h"

namespace tarnvik::operations {

TreeRecoveryTotals recover_tree(dal::IBlockSource& source, const scan::ScanResults& results,
                                recover::RecoveryFolder& folder, const TreeFilter& filter,
                                const std::function<void(const EntryRecovery&)>& on_entry) {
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
            case EntryAction::SkippedDeletedFolder:
            case EntryAction::SkippedWithoutClusters: ++totals.skipped; break;
        }
        if (on_entry) on_entry(EntryRecovery{e, action, std::move(placed)});
    };

    folder.add_directories(results.entries);
    for (const auto& e : results.entries) {
        if (filter.deleted_only && !e.deleted) continue;
        if (!pattern.empty() && !path_matches(pattern, e.path)) continue;
        if (e.directory) {
            if (e.deleted) report(e, EntryAction::SkippedDeletedFolder);
            else if (!folder.folder_for(e.path)) report(e, EntryAction::FolderFailed);
            continue;
        }
        if (e.deleted && e.extents.empty() && e.size > 0) {
            report(e, EntryAction::SkippedWithoutClusters);
            continue;
        }
        auto placed = folder.recover(source, e);
        const auto status = placed.result.status;
        const bool written =
            status == safety::OperationStatus::Success || status == safety::OperationStatus::PartlyUnreadable;
        EntryAction action = EntryAction::Failed;
        if (written && e.recoverability == scan::Recoverability::ClustersReused) action = EntryAction::Overwritten;
        else if (status == safety::OperationStatus::Success) action = EntryAction::Recovered;
        else if (written) action = EntryAction::PartlyUnreadable;
        report(e, action, std::move(placed));
    }
    return totals;
}

}  // namespace tarnvik::operations
