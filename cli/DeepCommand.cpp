// tarnvik deep: carve files by signature from the raw bytes of a drive or image and, with
// --out, recover each one into a folder as it is found.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/OutputRefusal.h"
#include "cli/ProgressConsole.h"
#include "cli/SourceText.h"
#include "cli/TerminalText.h"
#include "deep/FileTypes.h"
#include "operations/DeepScanJob.h"
#include "operations/OutputFolder.h"
#include "operations/ScanSource.h"
#include "os/InterruptSignals.h"
#include "os/Terminal.h"

namespace tarnvik::cli {
namespace {

// The parsed command line of one deep run. CLI11 writes into these fields through references while
// parsing, so the object has to stay at one address until the callback has run.
struct DeepArgs {
    std::string source;
    bool json = false;
    std::string checkpoint;
    // The largest 64-bit value stands for no limit, so without --stop-offset the sweep runs on to
    // the end of the source.
    std::uint64_t stop_offset = std::numeric_limits<std::uint64_t>::max();
    // Attempts beyond the first: with 2, a block that keeps failing is read up to three times.
    int retries = 2;
    std::string out;                 // recover every carved file into this folder as it is found
    bool keep_partial = false;
    std::vector<std::string> types;  // only these types; empty: all
    bool list_types = false;
    operations::SourceOptions source_options;
};

// One carved file as a JSON object. Its keys are the same for each file: an unknown content date
// is written as null, not left out, so a reader need not test for the key.
nlohmann::json carved_json(const scan::CarvedFile& f) {
    return {{"record", "file"},
            {"type", f.type},
            {"extension", f.extension},
            {"offset", f.offset},
            {"length", f.length},
            {"footer_found", f.footer_found},
            {"length_source", scan::length_source_name(f.length_source)},
            {"size_field_unusable", f.size_field_unusable},
            {"content_date", f.content_date.known() ? nlohmann::json(rfc3339_utc(f.content_date)) : nlohmann::json()}};
}

// The text form of the same file, laid out to fit under the table head that run_deep prints. The
// widths are minimums: an offset of more than 14 digits is printed whole and pushes the rest of
// its row to the right.
std::string carved_text(const scan::CarvedFile& f) {
    // Two 64-bit numbers take at most 20 digits each, which leaves ample room for the name of the
    // length source. The type and extension are appended as strings afterwards, so their length
    // does not count against this buffer.
    char line[96];
    std::snprintf(line, sizeof line, "%-14llu %-12llu %-9s ", static_cast<unsigned long long>(f.offset),
                  static_cast<unsigned long long>(f.length), scan::length_source_name(f.length_source));
    std::string text = line + f.type + " " + f.extension;
    if (f.content_date.known()) text += " " + minute_text(f.content_date);
    return text;
}

// Closes the report with either one JSON line or several text lines. Both count the merged areas,
// not the raw defects of the scan, so the number of defects agrees with the areas listed.
void print_summary(ProgressConsole& console, const operations::DeepScanOutcome& outcome, bool json) {
    const scan::DeepScanResult& r = outcome.scan;
    const auto areas = operations::merged_defects(r.defects);
    if (json) {
        // Made an array explicitly, so that a scan without defects gives [] where a default json
        // value would give null.
        nlohmann::json defects = nlohmann::json::array();
        for (const auto& d : areas)
            defects.push_back({{"offset", d.offset}, {"length", d.length}, {"error_code", d.error_code}});
        nlohmann::json summary{{"record", "summary"},
                               {"status", scan::deep_scan_status_name(r.status)},
                               {"bytes_swept", r.bytes_swept},
                               {"bytes_total", r.bytes_total},
                               {"files", r.carved.size()},
                               {"defects", defects}};
        // These two keys appear only when there is something to tell; a reader of the JSON has to
        // allow for their absence.
        if (!outcome.failure.empty()) summary["failure"] = outcome.failure;
        if (outcome.recover_pending > 0) summary["not_recovered_yet"] = outcome.recover_pending;
        console.print_line(summary.dump());
        return;
    }
    console.print_line(std::string("status: ") + scan::deep_scan_status_name(r.status));
    console.print_line("bytes_swept: " + std::to_string(r.bytes_swept));
    console.print_line("bytes_total: " + std::to_string(r.bytes_total));
    console.print_line("files: " + std::to_string(r.carved.size()));
    console.print_line("defects: " + std::to_string(areas.size()));
    // With no defects the text ends at "defects: 0", without a line about unreadable bytes.
    if (areas.empty()) return;
    console.print_line("unreadable: " + std::to_string(operations::defect_bytes(areas)) + " bytes in " +
                       std::to_string(areas.size()) + (areas.size() == 1 ? " area" : " areas"));
    for (const auto& d : areas)
        console.print_line("unreadable area: offset " + std::to_string(d.offset) + " length " +
                           std::to_string(d.length) + " error_code " + std::to_string(d.error_code));
}

// NAME, KIND and EXTENSIONS in columns, one type a line; a type that walks name files by says
// which rows find it.
void print_type_list() {
    std::printf("%-12s %-9s %s\n", "NAME", "KIND", "EXTENSIONS");
    for (const auto& t : scan::builtin_file_types()) {
        std::string extensions;
        // The separator goes before each item but the first, so "jpg" and "jpeg" become "jpg jpeg"
        // with no space left at the end.
        for (const auto& e : t.extensions) extensions += (extensions.empty() ? "" : " ") + e;
        std::string found_by;
        for (const auto& row : t.found_by) found_by += (found_by.empty() ? "" : ", ") + row;
        // The string joined for the last column is a temporary; it lives until the whole printf
        // call is over, so its c_str() stays valid there. Moving that pointer into a variable
        // first would leave it dangling.
        std::printf("%-12s %-9s %s%s\n", t.name.c_str(), scan::file_kind_name(t.kind), extensions.c_str(),
                    found_by.empty() ? "" : ("  (found inside " + found_by + ")").c_str());
    }
    std::fflush(stdout);
}

// The progress line is redrawn at most this often.
constexpr std::chrono::milliseconds kProgressInterval{100};

// Runs the command and returns its exit code. Arguments are checked first, then the output folder
// is opened, then the source, and only then does the scan start, so a usage error ends the run
// before any sweeping.
int run_deep(const DeepArgs& args) {
    if (args.list_types) {
        print_type_list();
        return kExitOk;
    }
    // Checked here and not by the parser, because --list-types has to work without a SOURCE.
    if (args.source.empty()) {
        std::cerr << "tarnvik: deep needs a SOURCE\n";
        return kExitUsage;
    }
    const auto selection = scan::select_types(args.types);
    // Only the first unknown name is reported, even when several were given. It is passed through
    // printable() because it is raw user input on its way to a terminal.
    if (!selection.unknown.empty()) {
        std::cerr << "tarnvik: unknown type '" << printable(selection.unknown.front())
                  << "' (tarnvik deep --list-types names the types, their extensions and kinds)\n";
        return kExitUsage;
    }
    // The checkpoint is written while the source is read: never over the source, never on it,
    // never at a path no file may be written at (a device node).
    if (!args.checkpoint.empty() && refuse_output_file(args.source, args.checkpoint, "checkpoint file"))
        return kExitUsage;
    // Stays empty without --out. It is declared at this level because the job is given a plain
    // pointer to the folder inside it, which must remain valid until the job is gone.
    std::optional<operations::OutputFolderOpening> output;
    if (!args.out.empty()) {
        // Naming the folder with --out is the confirmation of every file recovered into it.
        auto token = safety::issue_confirmation_token(operations::output_folder_confirmation(args.out), args.out);
        // If no token was issued, a default one is passed and open_output_folder decides what
        // comes of it. A refusal is reported with its place; any other reason for having no folder
        // gets the general message below.
        output = operations::open_output_folder(args.source, args.out, token.value_or(safety::ConfirmationToken{}));
        if (output->error == operations::OutputFolderError::Refused) {
            print_output_refusal(output->place, args.source, args.out, "output folder");
            return kExitUsage;
        }
        if (!output->folder) {
            std::cerr << "tarnvik: cannot use the output folder: " << args.out << "\n";
            return kExitUsage;
        }
    }
    auto opening = operations::open_scan_source(args.source, std::nullopt, args.source_options);
    if (!opening.source) {
        print_open_failure(opening, args.source, -1);
        // Bad source options are the user's mistake and exit with 2; a source that cannot be
        // opened for another reason exits with 1.
        return opening.error == operations::ScanSourceError::BadSourceOptions ? kExitUsage : kExitFailure;
    }
    note_image_map(opening.source->map, args.source);
    // A reference reached through opening, which therefore has to stay in scope until the job has
    // finished reading.
    dal::IBlockSource& source = opening.source->scanned();

    ProgressConsole console(std::cout, std::cerr, os::standard_error_is_terminal());

    // Everything below is called on the scan's worker thread, in order.
    operations::DeepScanCallbacks callbacks;
    // The table's head comes with its first line, so that a scan refused before it began (its
    // checkpoint of another source, say) prints none.
    bool head_printed = args.json;
    // Prints the table head once, before whichever line comes first. With --json the flag starts
    // as true, so calling this does nothing and the output remains pure JSON; the callers need not
    // check the mode.
    const auto head = [&] {
        if (head_printed) return;
        head_printed = true;
        // The titles start at columns 0, 15, 28 and 38, matching carved_text: 14+1, then 12+1,
        // then 9+1 characters. Change the two together.
        console.print_line("OFFSET         LENGTH       FROM      TYPE (CONTENT DATE)");
    };
    if (args.json) {
        callbacks.on_file_found = [&](const scan::CarvedFile& f) { console.print_line(carved_json(f).dump()); };
    } else {
        callbacks.on_file_found = [&](const scan::CarvedFile& f) {
            head();
            console.print_line(carved_text(f));
        };
    }
    // Reports the outcome of one recovery. JSON gives the same fields whatever happened, while the
    // text picks a single line by the first test that holds, so the order of the tests matters: a
    // file already there may also carry the unreadable status, and must be told as already there.
    callbacks.on_file_recovered = [&](const scan::CarvedFile& f, const recover::PlacedFile& placed) {
        head();
        const auto action = operations::entry_action(placed.result, scan::Recoverability::Unknown);
        // A file already there keeps the grade it was written with.
        const bool unreadable = placed.result.status() == safety::OperationStatus::PartlyUnreadable;
        const bool ok = operations::entry_written(action);
        const bool interrupted = action == operations::EntryAction::Cancelled;
        const bool already = action == operations::EntryAction::AlreadyThere;
        if (args.json) {
            console.print_line(nlohmann::json{{"record", "recovered"},
                                              {"recovered", ok},
                                              {"already_there", already},
                                              {"offset", f.offset},
                                              {"path", placed.path},
                                              {"bytes_written", placed.result.bytes_written},
                                              {"unreadable_bytes", placed.result.unreadable_bytes},
                                              {"message", placed.result.message}}
                                   .dump());
        } else if (already) {
            // The size shown is the carved length; the "recovered" line further down shows
            // bytes_written instead.
            console.print_line("already there " + placed.path + " (" + std::to_string(f.length) + " bytes)");
        } else if (interrupted) {
            console.print_line("interrupted at offset " + std::to_string(f.offset) + ": " + placed.result.message);
        } else if (unreadable) {
            console.print_line("unreadable " + placed.path + ": " + placed.result.message);
        } else if (ok) {
            console.print_line("recovered " + placed.path + " (" + std::to_string(placed.result.bytes_written) +
                               " bytes)");
        } else {
            console.print_line("recovery failed at offset " + std::to_string(f.offset) + ": " + placed.result.message);
        }
    };
    // A carved file being recovered sweeps no piece for a while: it asks itself between chunks.
    callbacks.stop_requested = [] { return os::InterruptSignals::interrupted(); };
    // Starts at the present time, so progress calls in the first 100 ms draw nothing; the line
    // drawn just before the job starts covers that gap.
    auto last_drawn = std::chrono::steady_clock::now();
    // Drops updates that come too soon after the last one drawn. If that was at 0 ms, calls at 40
    // and 90 ms are skipped, one at 120 ms is drawn, and the next can be drawn from 220 ms on. The
    // steady clock keeps this right when the system time is changed.
    callbacks.on_progress = [&](const scan::ScanProgress& p) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_drawn < kProgressInterval) return;
        last_drawn = now;
        console.show_progress(sweep_progress_text(p));
    };

    operations::DeepScanSettings settings;
    settings.checkpoint_path = args.checkpoint;
    settings.stop_offset = args.stop_offset;
    settings.retries = args.retries;
    // Without --types the settings keep their own default signatures; the selection is not copied
    // in.
    if (!args.types.empty()) {
        settings.signatures = selection.rows;
        settings.dropped_types = selection.dropped;
    }
    if (args.keep_partial) settings.partial_files = recover::PartialFile::KeepIncomplete;

    // Declared outside the block so that the result outlives the job that produced it.
    operations::DeepScanOutcome outcome;
    {
        // The callbacks hold references to console, head and last_drawn, so those are declared
        // before the job and outlive it. The interrupt handler is declared after the job and so is
        // destroyed first: a late Ctrl-C cannot call cancel() on a job that no longer exists.
        // Without --out the folder is null.
        operations::DeepScanJob job(source, settings, std::move(callbacks), output ? &*output->folder : nullptr);
        // Ctrl-C ends the scan at once, a read blocked in the source included.
        os::InterruptSignals interrupt([&job] { job.cancel(); });
        // Drawn before start(), while no worker thread is using the console yet.
        console.show_progress(sweep_progress_text(job.progress()));
        job.start();
        outcome = job.wait();
    }
    // Called after the job has ended and before the closing lines, so that these do not run into a
    // progress line still on the terminal.
    console.end_progress();

    if (!outcome.failure.empty()) std::cerr << "tarnvik: " << outcome.failure << "\n";
    else head();  // a scan that found nothing still shows its empty table
    print_summary(console, outcome, args.json);
    // Text only, since the JSON summary already carries this number as not_recovered_yet. The
    // promise that a later run recovers the files is made only when a checkpoint was named.
    if (outcome.recover_pending > 0 && !args.json)
        console.print_line(std::to_string(outcome.recover_pending) +
                           (outcome.recover_pending == 1 ? " file" : " files") +
                           " found as the scan stopped " + (outcome.recover_pending == 1 ? "is" : "are") +
                           " not recovered yet" +
                           (args.checkpoint.empty() ? "" : "; the next run with the same checkpoint recovers them"));
    return exit_code_for(outcome.verdict());
}

}  // namespace

void add_deep_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("deep", "Carve files by signature from the raw bytes of a drive or image");
    // Shared ownership, because this function returns before the command line is parsed. The
    // callback's copy keeps the fields alive that the options write to; exit_code is held by
    // reference and must outlive the parsing as well.
    auto args = std::make_shared<DeepArgs>();
    // Not marked as required, so that --list-types can stand alone; run_deep asks for it
    // otherwise.
    cmd->add_option("SOURCE", args->source, "Drive or image to read");
    // One value per --types, so that `--types jpeg,png IMAGE` leaves IMAGE to SOURCE; the option
    // may be given more than once.
    cmd->add_option("--types", args->types,
                    "Carve only these types, comma-separated: names, extensions (jpg, tif, mpeg...) or kinds "
                    "(picture, document, audio, video, archive, program, other), in any case; see --list-types")
        ->delimiter(',')
        ->allow_extra_args(false);
    cmd->add_flag("--list-types", args->list_types, "Print each type's name, kind and extensions, which --types accepts, and exit");
    cmd->add_flag("--json", args->json,
                  "Print one JSON object per line, its \"record\" saying what it is: \"file\" for each "
                  "carved file, \"recovered\" after it with --out, then the \"summary\"");
    cmd->add_option("--checkpoint", args->checkpoint,
                    "Resume from this checkpoint file when it matches the source, and keep it up to date");
    cmd->add_option("--stop-offset", args->stop_offset, "Stop before the block that starts at or beyond this offset");
    cmd->add_option("--retries", args->retries, "Extra read attempts for a block that fails (default 2)")
        ->check(CLI::Range(0, std::numeric_limits<int>::max()));
    cmd->add_option("--out", args->out,
                    "Recover every carved file into this folder as it is found, named type_offset.extension; "
                    "existing files are never replaced, and one an earlier run recovered is left as it is");
    cmd->add_flag("--keep-partial", args->keep_partial,
                  "With --out: keep what was written of a file that fails part of the way as NAME.incomplete; "
                  "without it such a file is removed");
    add_source_options(*cmd, args->source_options, true);
    cmd->callback([&exit_code, args] { exit_code = run_deep(*args); });
}

}  // namespace tarnvik::cli
