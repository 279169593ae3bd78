// tarnvik recover: quick-scan a drive or image (one partition of it, or every partition with a
// recognised file system, each into a folder of its own) and recover the matching files into a
// folder, recreating their directories. Names come from the disk and are made safe component by
// component; nothing is written outside the folder, folders of an earlier run are merged into,
// a file an earlier run recovered is recognised and left as it is, and no other existing file is
// ever replaced (a taken name gets "_1", "_2", ... before its extension).
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/OutputRefusal.h"
#include "cli/ProgressConsole.h"
#include "cli/SearchText.h"
#include "cli/SourceText.h"
#include "cli/TerminalText.h"
#include "cli/TimeOptions.h"
#include "common/RateEstimator.h"
#include "operations/OutputFolder.h"
#include "operations/ScanSource.h"
#include "operations/SearchedQuickScan.h"
#include "operations/TreeRecovery.h"
#include "os/InterruptSignals.h"
#include "os/Terminal.h"

namespace tarnvik::cli {
namespace {

// Holds the command line of one recover call: the CLI11 options write into it while parsing, and
// run() reads it afterwards without changing it.
struct Options {
    std::string source;
    std::string out;
    bool keep_partial = false;
    // -1 means that --partition was not given. The option accepts no negative number, so run() can
    // tell the two apart with >= 0.
    int partition = -1;
    bool deleted_only = false;
    // The order matters: pattern_matches[k] in the totals belongs to patterns[k], and run() uses
    // that index to name the patterns without a match.
    std::vector<std::string> patterns;
    bool system_files = false;
    TimeOptions times;
    bool json = false;
    bool search = false;
    operations::SourceOptions source_options;
};

// Why an entry was not recovered (whole), for people; empty for a recovered one.
std::string action_reason(const operations::EntryRecovery& r) {
    return operations::entry_action_reason(r.action, r.placed.result.message);
}

// One line of recover --json per entry; with a search, the volume it was found on.
nlohmann::json entry_record(const operations::EntryRecovery& r, const scan::ScanVolume* volume) {
    // The path goes in as raw bytes from the disk, unlike in entry_text, which passes it through
    // printable(). run() therefore dumps the record with the replacing error handler, since dump()
    // would otherwise throw on invalid UTF-8.
    nlohmann::json line = {{"record", operations::entry_action_name(r.action)}, {"path", r.entry.path}};
    // An entry with a negative index gets null instead of losing the key, so a reader of the
    // records can count on finding it.
    line["partition"] = r.entry.partition_index >= 0 ? nlohmann::json(r.entry.partition_index) : nlohmann::json();
    // volume is null without --search (see volume_of in run()), which leaves this key out.
    if (volume && r.entry.volume >= 0)
        line["volume"] = {{"start", volume->start},
                          {"file_system", volume->file_system},
                          {"found_by", volume->found_by}};
    if (operations::entry_written(r.action)) {
        line["output"] = r.placed.path;
        line["bytes_written"] = r.placed.result.bytes_written;
    }
    if (r.action == operations::EntryAction::PartlyUnreadable)
        line["unreadable_bytes"] = r.placed.result.unreadable_bytes;
    // Files that were written but are overwritten, cross-linked or partly unreadable carry a
    // reason too; a plain recovery has none.
    if (r.action != operations::EntryAction::Recovered) line["reason"] = action_reason(r);
    return line;
}

// "recovered  /DCIM/IMG.JPG -> out/DCIM/IMG.JPG (5000 bytes)",
// "unreadable /A.BIN -> out/A.BIN: <why>", "skipped    /OLD/A.TXT: deleted file without recorded clusters".
std::string entry_text(const operations::EntryRecovery& r, const scan::ScanVolume* volume) {
    // The action is padded to ten columns plus a space, so "recovered" takes 11 characters and the
    // paths line up. A longer name pushes its path to the right; "already_there" with its space
    // needs 14 of the 15 characters that fit, and snprintf would cut a longer one.
    char label[16];
    std::snprintf(label, sizeof label, "%-10s ", operations::entry_action_name(r.action));
    std::string line = label;
    // A volume from the partition table is named by its partition number, so its lines look the
    // same with and without --search. Only a volume found another way, and with a folder name of
    // its own, shows its title.
    if (volume && !volume->folder.empty() && volume->found_by != "partition table") line += volume->title + " ";
    else if (r.entry.partition_index >= 0) line += "partition " + std::to_string(r.entry.partition_index) + " ";
    line += printable(r.entry.path);
    if (operations::entry_written(r.action)) line += " -> " + printable(r.placed.path);
    // The size comes from the scanned entry here, not from bytes_written as for the files below. A
    // recovered file ends in "(5000 bytes)", an overwritten or cross-linked one in "(5000 bytes;
    // reason)", and the remaining actions in a colon and the reason.
    if (r.action == operations::EntryAction::AlreadyThere)
        line += " (" + std::to_string(r.entry.size) + " bytes, already there)";
    else if (r.action == operations::EntryAction::Recovered || r.action == operations::EntryAction::Overwritten ||
             r.action == operations::EntryAction::CrossLinked)
        line += " (" + std::to_string(r.placed.result.bytes_written) + " bytes" +
                (r.action == operations::EntryAction::Recovered ? "" : "; " + action_reason(r)) + ")";
    else line += ": " + printable(action_reason(r));
    return line;
}

// Text shortened in its middle to at most width code points ("/DCIM/100…/IMG_0001.JPG").
std::string elided(const std::string& text, std::size_t width) {
    // The text is cut only at these positions, so no UTF-8 sequence is split. The width counts
    // code points, not bytes.
    std::vector<std::size_t> starts;  // of each code point (a stray byte is printed escaped anyway)
    // A byte of the form 10xxxxxx continues a code point and is passed over. "é" (C3 A9) thus adds
    // one position, not two.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() <= width) return text;
    // Below two there is no room for the ellipsis and a character after it, and for 0 the unsigned
    // width - 1 below would wrap round.
    if (width < 2) return {};
    // One place goes to the ellipsis, and the tail, where the file name is, gets the odd one. With
    // width 20, head is 9 and tail 10, so the 27 characters of "/DCIM/100CANON/IMG_0001.JPG"
    // become "/DCIM/100…G_0001.JPG".
    const std::size_t head = (width - 1) / 2, tail = width - 1 - head;
    return text.substr(0, starts[head]) + "\u2026" + text.substr(starts[starts.size() - tail]);
}

// "3 of 120 files, 5242880 of 104857600 bytes, 12.5 MiB/s, 0:00:07 left: /DCIM/IMG_0001.JPG",
// kept within the terminal's width so that it is redrawn in place.
std::string progress_text(const operations::TreeRecoveryProgress& p, const RateEstimate& rate,
                          unsigned columns) {
    char line[160];
    std::snprintf(line, sizeof line, "%llu of %llu files, %llu of %llu bytes, %.1f MiB/s, ",
                  static_cast<unsigned long long>(p.files_done), static_cast<unsigned long long>(p.files_total),
                  static_cast<unsigned long long>(p.bytes_done), static_cast<unsigned long long>(p.bytes_total),
                  rate.bytes_per_second / (1024.0 * 1024.0));
    std::string text = line + (rate.eta_valid ? duration_text(rate.eta_seconds) + " left" : "time left unknown");
    if (p.current.empty()) return text;
    const std::size_t width = columns ? columns : 80;
    // With 80 columns and 60 characters of text, 17 are left for the path: 60 + 2 + 17 is 79, and
    // the last column stays free. The comparison comes first because the subtraction is unsigned
    // and would wrap on a narrow terminal.
    const std::size_t room = width > text.size() + 3 ? width - text.size() - 3 : 0;  // ": " and the cursor
    return text + ": " + elided(printable(p.current), room);
}

// The progress line is redrawn at most this often.
constexpr std::chrono::milliseconds kProgressInterval{100};

// Entries of a rebuilt volume recovered in one go: a volume with more is recovered in pieces of
// this many, its progress line counting each piece.
constexpr std::size_t kRecoverBatch = 262'144;

void add_totals(operations::TreeRecoveryTotals& to, const operations::TreeRecoveryTotals& more) {
    to.matched += more.matched;
    to.recovered += more.recovered;
    to.unreadable += more.unreadable;
    to.overwritten += more.overwritten;
    to.failed += more.failed;
    to.skipped += more.skipped;
    to.already_there += more.already_there;
    to.bytes += more.bytes;
    to.system_files_left_out += more.system_files_left_out;
    // Once one batch was stopped the sum stays stopped, which is what go_on in run() tests before
    // the next batch.
    to.stopped = to.stopped || more.stopped;
    // Keeps the first message, so a later batch can neither replace nor clear it.
    if (to.source_gone.empty()) to.source_gone = more.source_gone;
    // A pattern that matches only in a rebuilt volume is counted here and so does not end up among
    // the unmatched ones. The double bound keeps the index inside both lists.
    for (std::size_t k = 0; k < to.pattern_matches.size() && k < more.pattern_matches.size(); ++k)
        to.pattern_matches[k] += more.pattern_matches[k];
}

// Opens the output folder before the source, so a refused folder ends the command before anything
// is scanned. Then come the scan, the recovery with one line per entry, the summary and, on
// standard error, the hints about filters that matched nothing. The return value is the exit code.
int run(const Options& opt) {
    // Naming the folder with --out is the confirmation of every file recovered into it.
    auto token = safety::issue_confirmation_token(operations::output_folder_confirmation(opt.out), opt.out);
    // When no token was issued, a default-constructed one is passed on, and the decision stays
    // with open_output_folder.
    auto output = operations::open_output_folder(opt.source, opt.out, token.value_or(safety::ConfirmationToken{}));
    // An --out that names an unsuitable place is a usage error, as another argument cures it; a
    // folder that cannot be created is a failure.
    switch (output.error) {
    case operations::OutputFolderError::None: break;
    case operations::OutputFolderError::Refused:
        print_output_refusal(output.place, opt.source, opt.out, "output folder");
        return kExitUsage;
    case operations::OutputFolderError::NotAFolder:
        std::cerr << "tarnvik: the output is not a folder (a link to one is not followed): " << opt.out << "\n";
        return kExitUsage;
    case operations::OutputFolderError::CannotCreate:
        std::cerr << "tarnvik: cannot create the output folder: " << opt.out << "\n";
        return kExitFailure;
    }

    // Without --partition the index is passed as nullopt, not as -1.
    auto opening = operations::open_scan_source(
        opt.source, opt.partition >= 0 ? std::optional<int>(opt.partition) : std::nullopt, opt.source_options);
    if (!opening.source) {
        print_open_failure(opening, opt.source, opt.partition);
        // Bad source options are a mistake on the command line and so count as usage; the other
        // reasons are failures.
        return opening.error == operations::ScanSourceError::BadSourceOptions ? kExitUsage : kExitFailure;
    }
    note_image_map(opening.source->map, opt.source);
    // Has to be set before the first recover_tree call, which already writes files into this
    // folder.
    if (opt.keep_partial) output.folder->set_partial_files(recover::PartialFile::KeepIncomplete);
    ProgressConsole console(std::cout, std::cerr, os::standard_error_is_terminal());
    operations::SearchedScan searched;
    // Both branches fill searched.results, so the code below does not care which one ran; without
    // --search, searched.rebuilt stays empty and the batch loop does nothing.
    if (opt.search) {
        {
            SearchConsole search(console);
            searched = operations::quick_scan_with_search(*opening.source, search.control(), false);
        }
        // Returns before the first recover_tree call, so results of a half-finished search are not
        // used.
        if (searched.cancelled) {
            std::cerr << "tarnvik: interrupted while searching; nothing was recovered\n";
            return kExitCancelled;
        }
    } else {
        searched.results = operations::quick_scan(*opening.source, false);
    }
    const LocalTimeZone zone = opt.times.zone();
    // Must come before the recovery, which gets results as const and filters by modification time.
    // It covers only these entries; those of the rebuilt volumes are converted batch by batch
    // below.
    scan::apply_local_time_zone(searched.results, zone);
    const DateRange modified = opt.times.modified();
    const scan::ScanResults& results = searched.results;
    // Rebuilt trees are worth recovering even when the scan itself gave nothing, so they are
    // tested first and report_nothing_scanned is then not called.
    if (searched.rebuilt.empty() && report_nothing_scanned(results, opt.source, opt.partition))
        return exit_code_for(operations::Verdict::NothingFound);

    // Left out with --json, where this line would not be a JSON object.
    if (!opt.json) console.print_line("File system: " + results.file_system);
    // Gives nullptr without --search or for an index outside the list; entry_record then omits the
    // volume and entry_text falls back to the partition number. It also serves the entries of
    // rebuilt batches, whose volume list is a copy of results.volumes.
    const auto volume_of = [&](const scan::ScanEntry& e) -> const scan::ScanVolume* {
        if (!opt.search || e.volume < 0 || static_cast<std::size_t>(e.volume) >= results.volumes.size()) return nullptr;
        return &results.volumes[static_cast<std::size_t>(e.volume)];
    };
    const auto print = [&](const operations::EntryRecovery& r) {
        // Names are bytes from the disk: what is not UTF-8 is replaced, so every line stays JSON.
        console.print_line(
            opt.json
                ? entry_record(r, volume_of(r.entry)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                : entry_text(r, volume_of(r.entry)));
    };
    // Read once, so a terminal resized during the recovery keeps the old width.
    const unsigned columns = os::standard_error_columns();
    RateEstimator rate;
    auto last_drawn = std::chrono::steady_clock::time_point{};
    operations::TreeRecoveryTotals totals;
    {
        // Ctrl-C gives up the file being written (nothing is kept of it) and ends the recovery;
        // what was recovered until then is summed up below. A read blocked in the source is cut short.
        os::InterruptSignals interrupt([&opening] { opening.source->scanned().interrupt_reads(); });
        operations::TreeRecoveryControl control;
        control.stop_requested = [] { return os::InterruptSignals::interrupted(); };
        control.give_up_file = true;
        // --partition N recovers straight into the folder; the entries still name N.
        control.partition_folders = opt.partition < 0;
        control.progress = [&](const operations::TreeRecoveryProgress& p) {
            // The start (up to the first file's first bytes) and the end are always drawn.
            const auto now = std::chrono::steady_clock::now();
            // Updates between these two are dropped when less than 100 ms have passed since the
            // last drawing. A dropped one does not reach rate.update either, so the estimator sees
            // only the samples that are drawn.
            const bool forced = p.bytes_done == 0 || p.files_done == p.files_total;
            if (!forced && now - last_drawn < kProgressInterval) return;
            last_drawn = now;
            console.show_progress(progress_text(p, rate.update(p.bytes_done, p.bytes_total), columns));
        };
        // One filter and one control serve the first pass and the batches alike, so the same rules
        // hold for rebuilt entries.
        operations::TreeFilter filter;
        filter.deleted_only = opt.deleted_only;
        filter.path_patterns = opt.patterns;
        // The option asks to include these files while the filter asks to leave them out, hence
        // the negation.
        filter.leave_out_system_files = !opt.system_files;
        filter.modified = modified;
        // Assigns the totals instead of adding to them, which also gives pattern_matches its
        // length; add_totals extends no list, so this pass has to run before the batches.
        totals = operations::recover_tree(opening.source->scanned(), results, *output.folder, filter, print, control);
        // The rebuilt volumes, in batches so that millions of entries never sit in memory at once.
        scan::ScanResults batch;
        // Entries refer to their volume by index, so each batch needs the same list in the same
        // order as results.
        batch.volumes = results.volumes;
        // A stop or a lost source ends them too.
        const auto go_on = [&totals] { return !totals.stopped && totals.source_gone.empty(); };
        // A rebuilt volume of 600,000 entries takes three rounds, from 0, 262,144 and 524,288, the
        // last with 75,712 entries. An empty one takes none.
        for (std::size_t k = 0; k < searched.rebuilt.size() && go_on(); ++k)
            for (std::size_t from = 0; from < searched.rebuilt[k].size() && go_on(); from += kRecoverBatch) {
                // Drops the previous piece, whose entries must not be recovered a second time.
                batch.entries.clear();
                searched.rebuilt_entries(k, from, kRecoverBatch, batch.entries);
                // The conversion before the first pass did not reach these entries, and the
                // filter's date range applies to them as well.
                scan::apply_local_time_zone(batch, zone);
                add_totals(totals, operations::recover_tree(opening.source->scanned(), batch, *output.folder, filter,
                                                            print, control));
            }
    }
    // The summary goes straight to std::cout, past the console, so the progress line has to be
    // finished first.
    console.end_progress();
    if (opt.json) {
        nlohmann::json summary{{"record", "summary"},
                               {"file_system", results.file_system},
                               {"matched", totals.matched},
                               {"recovered", totals.recovered},
                               {"bytes", totals.bytes},
                               {"unreadable", totals.unreadable},
                               {"overwritten", totals.overwritten},
                               {"cross_linked", totals.cross_linked},
                               {"failed", totals.failed},
                               {"skipped", totals.skipped},
                               {"skipped_repeated", totals.repeated_skipped},
                               {"system_files_left_out", totals.system_files_left_out},
                               {"already_there", totals.already_there}};
        // The key appears only when --path was given; an empty array then means that each pattern
        // matched something.
        if (!opt.patterns.empty()) {
            nlohmann::json unmatched = nlohmann::json::array();
            // Relies on pattern_matches having an element for each pattern, in the order of the
            // command line.
            for (std::size_t k = 0; k < opt.patterns.size(); ++k)
                if (totals.pattern_matches[k] == 0) unmatched.push_back(opt.patterns[k]);
            summary["unmatched_patterns"] = unmatched;
        }
        // This key and source_gone are present only when they apply, so a reader has to take a
        // missing one as "did not happen".
        if (totals.stopped) summary["interrupted"] = true;
        if (!totals.source_gone.empty()) summary["source_gone"] = totals.source_gone;
        // Unmatched patterns come from the command line and need not be valid UTF-8, so the
        // summary is dumped with replacement like the entries.
        std::cout << summary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
        std::cout << "Recovered " << totals.recovered << " files (" << totals.bytes << " bytes), failed "
                  << totals.failed << ", skipped " << totals.skipped;
        if (totals.already_there > 0) std::cout << ", already there " << totals.already_there;
        if (totals.unreadable > 0) std::cout << ", with unreadable bytes " << totals.unreadable;
        if (totals.overwritten > 0) std::cout << ", overwritten " << totals.overwritten;
        if (totals.cross_linked > 0) std::cout << ", cross-linked " << totals.cross_linked;
        std::cout << ".\n";
        if (totals.repeated_skipped > 0)
            std::cout << "Skipped " << totals.repeated_skipped
                      << " files for clusters written already: files that share clusters (cross-linked) or repeat "
                         "their own write at most the source's size ("
                      << totals.repeated_limit << " bytes) again in one recovery.\n";
        if (totals.system_files_left_out > 0)
            std::cout << "Left out " << totals.system_files_left_out
                      << " of the file system's own files (--system-files recovers them).\n";
        if (totals.stopped) std::cout << "Interrupted: the files above are all that was recovered.\n";
    }
    // The messages below go to standard error; flushing first keeps them after the summary when
    // both streams end in the same place.
    std::cout << std::flush;
    // Returns before the hints below: with the source lost part of the way, a count of zero does
    // not show that a pattern matches nothing.
    if (!totals.source_gone.empty()) {
        std::cerr << "tarnvik: " << totals.source_gone << "; the files above are all that was recovered\n";
        return exit_code_for(totals.verdict());
    }
    // Printed on standard error with --json too, so standard output keeps to JSON lines.
    for (std::size_t k = 0; k < opt.patterns.size(); ++k)
        if (totals.pattern_matches[k] == 0)
            std::cerr << "tarnvik: no entry matches --path " << printable(opt.patterns[k])
                      << (opt.deleted_only ? " among the deleted entries" : "")
                      << (modified.bounded() ? " modified in the --newer/--older range" : "")
                      << "; 'tarnvik quick " << opt.source << "' lists the paths\n";
    // Needs no message of its own, as the loop above reports on the patterns. An interrupted run
    // is left to the verdict, since it may have ended before a match.
    if (!totals.stopped && totals.matched == 0 && !opt.patterns.empty())
        return exit_code_for(operations::Verdict::NothingFound);
    // Reached without a match only when no --path was given, so the date range is what gets named.
    if (!totals.stopped && totals.matched == 0 && modified.bounded()) {
        std::cerr << "tarnvik: no file was modified in the --newer/--older range"
                  << (opt.deleted_only ? " among the deleted entries" : "") << "; 'tarnvik quick " << opt.source
                  << "' lists the times\n";
        return exit_code_for(operations::Verdict::NothingFound);
    }
    return exit_code_for(totals.verdict());
}

}  // namespace

// The options live in a shared_ptr because CLI11 keeps references to the fields and fills them
// during parsing, after this function has returned.
void add_recover_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("recover", "Recover files found by a quick scan into a folder on another drive");
    auto opt = std::make_shared<Options>();
    cmd->add_option("SOURCE", opt->source, "Drive or image to read")->required();
    cmd->add_option("--out", opt->out, "Folder to recover into (created when missing)")->required();
    cmd->add_option("--partition", opt->partition,
                    "Recover from the partition with this index only (from 0, as 'tarnvik partitions' lists "
                    "them); without it every partition with a recognised file system is recovered, each into "
                    "a folder partition-N")
        ->check(CLI::NonNegativeNumber);
    add_source_options(*cmd, opt->source_options, true);
    cmd->add_flag("--deleted-only", opt->deleted_only, "Recover deleted files only");
    cmd->add_flag("--keep-partial", opt->keep_partial,
                  "Keep what was written of a file that fails part of the way (a full disk, a source that "
                  "disappears) as NAME.incomplete; without it such a file is removed");
    // Each --path takes a single value. Without allow_extra_args(false) the vector option would go
    // on taking arguments, and in "--path *.JPG disk.img" it would swallow SOURCE.
    cmd->add_option("--path", opt->patterns,
                    "Recover only entries whose path (or a parent folder's) matches this pattern; * and ? "
                    "as in the shell, letters in any case (in every script); a folder takes its whole tree. "
                    "May be given more than once: an entry matching any is taken")
        ->allow_extra_args(false);
    cmd->add_flag("--system-files", opt->system_files,
                  "Also recover the file systems' own metadata files (NTFS's $Extend files and the like), "
                  "which are left out otherwise");
    cmd->add_flag("--search", opt->search,
                  "Also read the whole source (or the partition) once for volumes the table does not hold, "
                  "recovered into volume-START-FS, and for the metadata of volumes that were formatted over or "
                  "lost, whose rebuilt trees are recovered into lost-START-FS (START in bytes)");
    add_time_options(*cmd, opt->times);
    cmd->add_flag("--json", opt->json,
                  "Print one JSON object per line: a record \"recovered\", \"unreadable\", \"overwritten\", "
                  "\"cross-linked\", \"already_there\", \"failed\", \"skipped\" or \"interrupted\" per entry, then "
                  "the \"summary\"");
    // The copy of opt in the callback keeps the options alive until the command runs. exit_code is
    // held by reference, so the caller's variable must outlive the parsing.
    cmd->callback([&exit_code, opt] { exit_code = run(*opt); });
}

}  // namespace tarnvik::cli
