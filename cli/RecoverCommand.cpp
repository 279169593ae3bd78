// tarnvik recover: quick-scan a drive or image (or one partition of it) and recover the
// matching files into a folder, recreating their directories. Names come from the disk and
// are made safe component by component; nothing is written outside the folder, and no
// existing file is ever replaced (a taken name gets "_1", "_2", ... before its extension).
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Commands.h"
#include "cli/ScanTarget.h"
#include "os/FileSystemProbe.h"
#include "recover/ConfirmationToken.h"
#include "recover/ReconstructFile.h"
#include "recover/SafeFileName.h"
#include "scan/ParserSet.h"
#include "target/FileTarget.h"
#include "target/TargetPathValidation.h"

namespace tarnvik::cli {
namespace {
namespace fs = std::filesystem;

// Bounds the search for a free name and the nesting of recreated folders.
constexpr unsigned kMaxNameAttempts = 10000;
constexpr int kMaxDepth = 512;

fs::path from_utf8(const std::string& s) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

std::string to_utf8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

// Disk names may hold control characters; never send them to the terminal as they are.
std::string printable(std::string_view s) {
    std::string out;
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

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

// The parent's path and the entry's own name, from the path the parser gave.
std::pair<std::string, std::string> split_path(const std::string& path, const std::string* name) {
    if (name && path.size() > name->size() && path.compare(path.size() - name->size(), name->size(), *name) == 0 &&
        path[path.size() - name->size() - 1] == '/')
        return {path.substr(0, path.size() - name->size() - 1), *name};
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

class Recovery {
public:
    Recovery(dal::IBlockSource& source, fs::path out_root, const scan::ScanResults& results)
        : source_(source), out_root_(std::move(out_root)) {
        for (const auto& e : results.entries)
            if (e.directory) dir_names_.emplace(e.path, e.name);  // first one wins
    }

    // The output folder for a folder of the disk, created on first use under a name no
    // other entry of the disk has taken. Never reuses what already existed in the output.
    std::optional<fs::path> folder_for(const std::string& disk_path, int depth = 0) {
        if (disk_path.empty()) return out_root_;
        if (auto it = created_.find(disk_path); it != created_.end()) return it->second;
        if (depth > kMaxDepth) return std::nullopt;
        auto known = dir_names_.find(disk_path);
        const auto [parent_path, name] = split_path(disk_path, known == dir_names_.end() ? nullptr : &known->second);
        auto parent = folder_for(parent_path, depth + 1);
        if (!parent) return std::nullopt;
        const std::string safe = recover::safe_file_name(name);
        for (unsigned n = 0; n < kMaxNameAttempts; ++n) {
            const fs::path candidate = *parent / from_utf8(target::numbered_name(safe, n));
            std::error_code ec;
            if (fs::create_directory(candidate, ec)) {
                created_.emplace(disk_path, candidate);
                return candidate;
            }
            // Taken (by anything, also a link) or refused: try the next name unless the
            // folder itself cannot be written.
            if (ec && ec != std::errc::file_exists) return std::nullopt;
        }
        return std::nullopt;
    }

    // Recovers one file entry; returns the result and the path written.
    std::pair<recover::RecoverResult, std::string> recover_file(const scan::ScanEntry& entry) {
        recover::RecoverResult failed;
        failed.expected_bytes = entry.size;
        const auto [parent_path, name] = split_path(entry.path, &entry.name);
        auto folder = folder_for(parent_path);
        if (!folder) {
            failed.message = "Cannot create the folder for " + printable(parent_path);
            return {failed, ""};
        }
        const std::string safe = recover::safe_file_name(entry.name.empty() ? name : entry.name);
        const std::string root = to_utf8(out_root_);
        for (unsigned n = 0; n < kMaxNameAttempts; ++n) {
            const std::string candidate = to_utf8(*folder / from_utf8(target::numbered_name(safe, n)));
            std::error_code ec;
            if (fs::exists(fs::symlink_status(from_utf8(candidate), ec))) continue;
            // The folder chain was created by this run, but check the containment anyway.
            const auto inside = target::validate_target_path(candidate, root);
            if (!inside.ok) {
                failed.message = "Target path rejected: " + inside.error;
                return {failed, candidate};
            }
            // A recovery is confirmed by its own target path.
            const recover::ConfirmationRequest request{candidate, candidate};
            auto token = recover::issue_confirmation_token(request, candidate).value_or(recover::ConfirmationToken{});
            auto result = recover::reconstruct_file(source_, entry, candidate, std::move(token), {},
                                                    target::WriteMode::NoReplace);
            if (result.status == recover::OperationStatus::Failed &&
                result.message == target::FileTarget::exists_message(candidate))
                continue;  // taken since the check: next name
            return {result, candidate};
        }
        failed.message = "No free name for " + printable(safe);
        return {failed, ""};
    }

private:
    dal::IBlockSource& source_;
    fs::path out_root_;
    std::map<std::string, std::string> dir_names_;
    std::map<std::string, fs::path> created_;
};

struct Options {
    std::string source;
    std::string out;
    int partition = -1;
    bool deleted_only = false;
    std::string pattern;
};

int run(const Options& opt) {
    std::error_code ec;
    const fs::path out = from_utf8(opt.out);
    if (os::same_file(opt.source, opt.out)) {
        std::cerr << "tarnvik: the output folder is the source itself: " << opt.out << "\n";
        return kExitUsage;
    }
    if (fs::exists(out, ec) && !fs::is_directory(out, ec)) {
        std::cerr << "tarnvik: the output is not a folder: " << opt.out << "\n";
        return kExitUsage;
    }
    fs::create_directories(out, ec);
    const fs::path root = fs::weakly_canonical(fs::absolute(out, ec), ec);
    if (ec || !fs::is_directory(root, ec)) {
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

    Recovery recovery(target->scanned(), root, results);
    std::uint64_t recovered = 0, failed = 0, skipped = 0, bytes = 0;
    std::cout << "File system: " << results.file_system << "\n";
    for (const auto& e : results.entries) {
        if (opt.deleted_only && !e.deleted) continue;
        if (!pattern.empty() && !path_matches(pattern, e.path)) continue;
        if (e.directory) {
            if (e.deleted) {
                std::cout << "skipped    " << printable(e.path) << ": deleted folder\n";
                ++skipped;
            } else if (!recovery.folder_for(e.path)) {
                std::cout << "failed     " << printable(e.path) << ": cannot create the folder\n";
                ++failed;
            }
            continue;
        }
        const auto [result, written] = recovery.recover_file(e);
        if (result.status == recover::OperationStatus::Success) {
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
