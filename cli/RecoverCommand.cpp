// tarnvik recover: quick-scan a drive or image (or one partition of it) and recover the
// matching files into a folder, recreating their directories. Names come from the disk and
// are made safe component by component; nothing is written outside the folder, and no
// existing file is ever replaced (a taken name gets "_1", "_2", ... before its extension).
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "common/Utf8Path.h"
#include "cli/Commands.h"
#include "cli/SameDriveGuard.h"
#include "cli/TerminalText.h"
#include "cli/ScanTarget.h"
#include "os/FileSystemProbe.h"
#include "os/PlatformChecks.h"
#include "recover/RecoveryFolder.h"
#include "scan/ParserSet.h"

namespace tarnvik::cli {
namespace {
namespace fs = std::filesystem;

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Shell-style match, ASCII letters case-insensitive: "*" any run (also across "/"), "?" one
// byte. Linear backtracking on the last "*" only, so the cost is bounded by the product of
// the lengths.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The entry's path or one of its ancestors' matches, so a folder's pattern takes its contents.
bool path_matches(const std::string& pattern, const std::string& path) {
    if (glob_match(pattern, path)) return true;
    for (std::size_t cut = path.rfind('/'); cut != std::string::npos && cut > 0; cut = path.rfind('/', cut - 1))
        if (glob_match(pattern, std::string_view(path).substr(0, cut))) return true;
    return false;
}

struct Options {
    std::string source;
    std::string out;
    int partition = -1;
    bool deleted_only = false;
    std::string pattern;
};

int run(const Options& opt) {
    std::error_code ec;
    const fs::path out = utf8_path(opt.out);
    if (refuse_if_on_source(opt.source, opt.out, "output folder")) return kExitUsage;
    if (fs::exists(out, ec) && !fs::is_directory(out, ec)) {
        std::cerr << "tarnvik: the output is not a folder: " << opt.out << "\n";
        return kExitUsage;
    }
    fs::create_directories(out, ec);
    recover::RecoveryFolder folder(opt.out);
    if (!folder.valid()) {
        std::cerr << "tarnvik: cannot create the output folder: " << opt.out << "\n";
        return kExitFailure;
    }

    auto target = open_scan_target(opt.source, opt.partition >= 0 ? std::optional<int>(opt.partition) : std::nullopt);
    if (!target) return kExitFailure;
    auto parsers = scan::create_default_parsers();
    const auto results = scan::parse_file_system(parsers, target->scanned());
    if (results.file_system.empty()) {
        std::cerr << "tarnvik: no FAT32, NTFS or exFAT file system recognised at the start of " << opt.source << "\n";
        return kExitFailure;
    }
    std::string pattern = opt.pattern;
    if (!pattern.empty() && pattern[0] != '/' && pattern[0] != '*') pattern.insert(pattern.begin(), '/');

    folder.add_directories(results.entries);
    std::uint64_t recovered = 0, failed = 0, skipped = 0, bytes = 0;
    std::cout << "File system: " << results.file_system << "\n";
    for (const auto& e : results.entries) {
        if (opt.deleted_only && !e.deleted) continue;
        if (!pattern.empty() && !path_matches(pattern, e.path)) continue;
        if (e.directory) {
            if (e.deleted) {
                std::cout << "skipped    " << printable(e.path) << ": deleted folder\n";
                ++skipped;
            } else if (!folder.folder_for(e.path)) {
                std::cout << "failed     " << printable(e.path) << ": cannot create the folder\n";
                ++failed;
            }
            continue;
        }
        if (e.deleted && e.extents.empty() && e.size > 0) {
            std::cout << "skipped    " << printable(e.path) << ": deleted file without recorded clusters\n";
            ++skipped;
            continue;
        }
        const auto [result, written] = folder.recover(target->scanned(), e);
        if (result.status == safety::OperationStatus::Success) {
            std::cout << "recovered  " << printable(e.path) << " -> " << printable(written) << " ("
                      << result.bytes_written << " bytes)\n";
            ++recovered;
            bytes += result.bytes_written;
        } else {
            std::cout << "failed     " << printable(e.path) << ": " << printable(result.message) << "\n";
            ++failed;
        }
    }
    std::cout << "Recovered " << recovered << " files (" << bytes << " bytes), failed " << failed << ", skipped "
              << skipped << ".\n";
    return failed == 0 ? kExitOk : kExitFailure;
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
