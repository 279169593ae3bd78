// tarnvik recover: quick-scan a drive or image (or one partition of it) and recover the
// matching files into a folder, recreating their directories. Names come from the disk and
// are made safe component by component; nothing is written outside the folder, and no
// existing file is ever replaced (a taken name gets "_1", "_2", ... before its extension).
#include <iostream>
#include <optional>
#include <string>

#include "cli/Commands.h"
#include "cli/OutputRefusal.h"
#include "cli/SourceText.h"
#include "cli/TerminalText.h"
#include "operations/OutputFolder.h"
#include "operations/ScanTarget.h"
#include "operations/TreeRecovery.h"

namespace tarnvik::cli {
namespace {

struct Options {
    std::string source;
    std::string out;
    int partition = -1;
    bool deleted_only = false;
    std::string pattern;
};

int run(const Options& opt) {
    // Naming the folder with --out is the confirmation of every file recovered into it.
    auto token = safety::issue_confirmation_token(operations::output_folder_confirmation(opt.out), opt.out);
    auto output = operations::open_output_folder(opt.source, opt.out, token.value_or(safety::ConfirmationToken{}));
    switch (output.error) {
        case operations::OutputFolderError::None: break;
        case operations::OutputFolderError::Refused:
            print_output_refusal(output.place, opt.source, opt.out, "output folder");
            return kExitUsage;
        case operations::OutputFolderError::NotAFolder:
            std::cerr << "tarnvik: the output is not a folder: " << opt.out << "\n";
            return kExitUsage;
        case operations::OutputFolderError::CannotCreate:
            std::cerr << "tarnvik: cannot create the output folder: " << opt.out << "\n";
            return kExitFailure;
    }

    auto opening =
        operations::open_scan_target(opt.source, opt.partition >= 0 ? std::optional<int>(opt.partition) : std::nullopt);
    if (!opening.target) {
        print_open_failure(opening, opt.source, opt.partition);
        return kExitFailure;
    }
    const auto results = operations::quick_scan(*opening.target, false);
    if (results.file_system.empty()) {
        std::cerr << "tarnvik: no FAT32, NTFS or exFAT file system recognised at the start of " << opt.source << "\n";
        return kExitFailure;
    }

    std::cout << "File system: " << results.file_system << "\n";
    const auto print = [](const operations::EntryRecovery& r) {
        const std::string path = printable(r.entry.path);
        switch (r.action) {
            case operations::EntryAction::Recovered:
                std::cout << "recovered  " << path << " -> " << printable(r.placed.path) << " ("
                          << r.placed.result.bytes_written << " bytes)\n";
                break;
            case operations::EntryAction::PartlyUnreadable:
                std::cout << "unreadable " << path << " -> " << printable(r.placed.path) << ": "
                          << printable(r.placed.result.message) << "\n";
                break;
            case operations::EntryAction::Overwritten:
                std::cout << "overwritten " << path << " -> " << printable(r.placed.path) << " ("
                          << r.placed.result.bytes_written << " bytes; its clusters hold other data now)\n";
                break;
            case operations::EntryAction::Failed:
                std::cout << "failed     " << path << ": " << printable(r.placed.result.message) << "\n";
                break;
            case operations::EntryAction::FolderFailed:
                std::cout << "failed     " << path << ": cannot create the folder\n";
                break;
            case operations::EntryAction::SkippedDeletedFolder:
                std::cout << "skipped    " << path << ": deleted folder\n";
                break;
            case operations::EntryAction::SkippedWithoutClusters:
                std::cout << "skipped    " << path << ": deleted file without recorded clusters\n";
                break;
        }
    };
    const auto totals = operations::recover_tree(opening.target->scanned(), results, *output.folder,
                                                 {opt.deleted_only, opt.pattern}, print);
    std::cout << "Recovered " << totals.recovered << " files (" << totals.bytes << " bytes), failed " << totals.failed
              << ", skipped " << totals.skipped;
    if (totals.unreadable > 0) std::cout << ", with unreadable bytes " << totals.unreadable;
    if (totals.overwritten > 0) std::cout << ", overwritten " << totals.overwritten;
    std::cout << ".\n";
    if (totals.failed > 0) return kExitFailure;
    return totals.doubtful() ? kExitUnreadable : kExitOk;
}

}  // namespace

void add_recover_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("recover", "Recover files found by a quick scan into a folder on another drive");
    auto opt = std::make_shared<Options>();
    cmd->add_option("SOURCE", opt->source, "Drive or image to read")->required();
    cmd->add_option("--out", opt->out, "Folder to recover into (created when missing)")->required();
    cmd->add_option("--partition", opt->partition, "Recover from the partition with this index")
        ->check(CLI::NonNegativeNumber);
    cmd->add_flag("--deleted-only", opt->deleted_only, "Recover deleted files only");
    cmd->add_option("--path", opt->pattern,
                    "Recover only entries whose path (or a parent folder's) matches this pattern; * and ? "
                    "as in the shell, letters in any case");
    cmd->callback([&exit_code, opt] { exit_code = run(*opt); });
}

}  // namespace tarnvik::cli
