#include "operations/TreeRecovery.h"

#include <deque>

#include "operations/PathPattern.h"

namespace tarnvik::operations {

Verdict TreeRecoveryTotals::verdict() const {
    if (stopped) return Verdict::Cancelled;
    if (failed > 0 || !source_gone.empty()) return Verdict::Failed;
    return doubtful() ? Verdict::Unreadable : Verdict::Done;
}

std::string partition_folder_name(int partition_index) { return "partition-" + std::to_string(partition_index); }

namespace {

// The path below the recovery folder that an entry's tree is recreated at: below its volume's
// folder when it names one, else its partition's; a partition's folder only as control says.
std::string placed_path(const scan::ScanEntry& e, const scan::ScanResults& results, const TreeRecoveryControl& control) {
    std::string folder;
    if (e.volume >= 0 && static_cast<std::size_t>(e.volume) < results.volumes.size()) {
        const scan::ScanVolume& v = results.volumes[static_cast<std::size_t>(e.volume)];
        if (v.found_by != "partition table" || control.partition_folders) folder = v.folder;
    } else if (e.partition_index >= 0 && control.partition_folders) {
        folder = partition_folder_name(e.partition_index);
    }
    if (folder.empty()) return e.path;
    std::string path = "/";
    path += folder;
    path += e.path;
    return path;
}

// Recovers the entry at its placed path, batched; the entry the caller is told about keeps the
// path of the disk.
void recover_placed(dal::IBlockSource& source, const scan::ScanEntry& e, const scan::ScanResults& results,
                    recover::RecoveryFolder& folder, const TreeRecoveryControl& control,
                    const recover::RecoveryFolder::Delivered& delivered) {
    const recover::StopRequest stop = control.give_up_file ? control.stop_requested : recover::StopRequest{};
    std::string path = placed_path(e, results, control);
    if (path == e.path) return folder.recover_batched(source, e, delivered, control.file_progress, stop);
    scan::ScanEntry placed = e;
    placed.path = std::move(path);
    folder.recover_batched(source, placed, delivered, control.file_progress, stop);
}

// An entry's outcome waiting to be told: files are finished in batches, and every outcome is
// told in scan order once it is known, a written file's once it is on the disk.
struct Outcome {
    const scan::ScanEntry* entry;
    EntryAction action = EntryAction::Failed;
    recover::PlacedFile placed;
    bool known = false;
};

// A deleted file with a size whose clusters were not recorded: nothing to read.
bool skipped_without_clusters(const scan::ScanEntry& e) { return e.deleted && e.extents.empty() && e.size > 0; }

}  // namespace

TreeRecoveryTotals recover_tree(dal::IBlockSource& source, const scan::ScanResults& results,
                                recover::RecoveryFolder& folder, const TreeFilter& filter,
                                const std::function<void(const EntryRecovery&)>& on_entry,
                                const TreeRecoveryControl& control) {
    const std::vector<PathPattern> patterns(filter.path_patterns.begin(), filter.path_patterns.end());
    TreeRecoveryTotals totals;
    totals.pattern_matches.assign(patterns.size(), 0);
    totals.repeated_limit = source.geometry().size_bytes;
    std::uint64_t repeated_left = totals.repeated_limit;
    // What the filter takes, decided before anything is written so that progress knows the whole.
    // Every pattern is tried, so that each one's count is its own.
    std::vector<std::size_t> taken;
    TreeRecoveryProgress progress;
    for (std::size_t i = 0; i < results.entries.size(); ++i) {
        const auto& e = results.entries[i];
        if (control.selected && (i >= control.selected->size() || !(*control.selected)[i])) continue;
        if (filter.deleted_only && !e.deleted) continue;
        if (filter.modified.bounded() && (e.directory || !filter.modified.contains(e.times.modified))) continue;
        bool matched = patterns.empty();
        for (std::size_t k = 0; k < patterns.size(); ++k)
            if (patterns[k].matches(e.path)) {
                ++totals.pattern_matches[k];
                matched = true;
            }
        if (!matched) continue;
        if (e.system_file && filter.leave_out_system_files) {
            ++totals.system_files_left_out;
            continue;
        }
        taken.push_back(i);
        if (!e.directory && !skipped_without_clusters(e)) {
            ++progress.files_total;
            progress.bytes_total += e.size;
        }
    }
    const auto tell = [&] {
        if (control.progress) control.progress(progress);
    };
    const auto report = [&](const scan::ScanEntry& e, EntryAction action, recover::PlacedFile placed = {}) {
        switch (action) {
        case EntryAction::Recovered:
            ++totals.recovered;
            totals.bytes += placed.result.bytes_written;
            break;
        case EntryAction::PartlyUnreadable: ++totals.unreadable; break;
        case EntryAction::Overwritten: ++totals.overwritten; break;
        case EntryAction::CrossLinked: ++totals.cross_linked; break;
        case EntryAction::Failed:
        case EntryAction::FolderFailed: ++totals.failed; break;
        case EntryAction::SkippedWithoutClusters: ++totals.skipped; break;
        case EntryAction::SkippedRepeated:
            ++totals.skipped;
            ++totals.repeated_skipped;
            break;
        case EntryAction::Cancelled: totals.stopped = true; break;
        case EntryAction::AlreadyThere:
            ++totals.already_there;
            if (placed.result.status() == safety::OperationStatus::PartlyUnreadable) ++totals.unreadable;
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
        if (e.directory) folder.add_directory(placed_path(e, results, control), e.name, e.times);
    tell();
    TreeRecoveryControl file_control = control;
    std::uint64_t bytes_before = 0;  // of the files done
    if (control.progress)
        file_control.file_progress = [&](std::uint64_t done, std::uint64_t total) {
            if (control.file_progress) control.file_progress(done, total);
            progress.bytes_done = bytes_before + done;
            tell();
        };
    std::deque<Outcome> outcomes;  // references stay valid as outcomes are added and told
    const auto tell_known = [&] {
        while (!outcomes.empty() && outcomes.front().known) {
            auto& o = outcomes.front();
            report(*o.entry, o.action, std::move(o.placed));
            outcomes.pop_front();
        }
    };
    const auto known = [&](const scan::ScanEntry& e, EntryAction action) {
        outcomes.push_back({&e, action, {}, true});
        tell_known();
    };
    for (const std::size_t i : taken) {
        const auto& e = results.entries[i];
        if (control.stop_requested && control.stop_requested()) {
            totals.stopped = true;
            break;
        }
        ++totals.matched;
        // A deleted folder is recreated like a live one: the parsers list what it still holds
        // inside it, and an empty one is still the folder the user asked back.
        if (e.directory) {
            if (!folder.folder_for(placed_path(e, results, control))) known(e, EntryAction::FolderFailed);
            continue;
        }
        if (skipped_without_clusters(e)) {
            known(e, EntryAction::SkippedWithoutClusters);
            continue;
        }
        // What the first claimant of a cluster wrote comes at no cost; every later copy is paid
        // for, so that one recovery writes at most the source's size again.
        if (e.repeated_bytes > repeated_left) {
            recover::PlacedFile skipped;
            skipped.result.code = recover::RecoverCode::Repetitive;
            skipped.result.message = repeated_skip_reason(e.repeated_bytes);
            outcomes.push_back({&e, EntryAction::SkippedRepeated, std::move(skipped), true});
            tell_known();
            ++progress.files_done;
            bytes_before += e.size;
            progress.bytes_done = bytes_before;
            tell();
            continue;
        }
        repeated_left -= e.repeated_bytes;
        progress.current = e.path;
        progress.bytes_done = bytes_before;
        tell();
        Outcome& outcome = outcomes.emplace_back(Outcome{&e, EntryAction::Failed, {}, false});
        recover_placed(source, e, results, folder, file_control, [&outcome, &repeated_left](recover::PlacedFile placed) {
            outcome.action = entry_action(placed.result, outcome.entry->recoverability);
            outcome.placed = std::move(placed);
            outcome.known = true;
            // Nothing of it was written by this recovery after all.
            if (!entry_written(outcome.action) || outcome.action == EntryAction::AlreadyThere)
                repeated_left += outcome.entry->repeated_bytes;
        });
        // Known at once when the file was not written: a stop or a lost source ends the recovery.
        const bool ends = outcome.known &&
                          (outcome.action == EntryAction::Cancelled || outcome.action == EntryAction::SourceGone);
        tell_known();
        if (ends) break;
        ++progress.files_done;
        bytes_before += e.size;
        progress.bytes_done = bytes_before;
        progress.current.clear();
        tell();
    }
    // What is complete is finished and told, also when the recovery was stopped.
    folder.flush();
    tell_known();
    folder.apply_folder_times();
    return totals;
}

}  // namespace tarnvik::operations
