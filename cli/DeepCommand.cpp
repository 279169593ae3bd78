// tarnvik deep: carve files by signature from the raw bytes of a drive or image and, with
// --out, recover each one into a folder as it is found.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Utf8Path.h"
#include "cli/Commands.h"
#include "cli/SameDriveGuard.h"
#include "cli/ScanTarget.h"
#include "os/FileSystemProbe.h"
#include "os/PlatformChecks.h"
#include "os/Terminal.h"
#include "recover/RecoveryFolder.h"
#include "scan/deep/DeepScanSession.h"

namespace tarnvik::cli {
namespace {

// Set by the SIGINT and SIGTERM handler and nothing else; the command's main thread polls it and
// cancels the session, which then ends before the next piece it would carve.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt flag must be safe in a signal handler");

extern "C" void tarnvik_deep_on_interrupt(int) { g_interrupted.store(true); }

struct DeepArgs {
    std::string source;
    bool json = false;
    std::string checkpoint;
    std::uint64_t stop_offset = std::numeric_limits<std::uint64_t>::max();
    int retries = 2;
    std::string out;  // recover every carved file into this folder as it is found
};

// Standard output (files, summary) and the progress line on standard error share the terminal:
// whoever writes holds the mutex, and a file line first wipes a progress line that is showing.
class Console {
public:
    explicit Console(bool progress) : progress_(progress) {}

    void print_line(const std::string& line) {
        std::lock_guard lock(mutex_);
        wipe_progress();
        std::cout << line << '\n' << std::flush;
    }
    void show_progress(const std::string& line) {
        if (!progress_) return;
        std::lock_guard lock(mutex_);
        std::cerr << "\r\033[K" << line << std::flush;
        shown_ = true;
    }
    void end_progress() {
        std::lock_guard lock(mutex_);
        wipe_progress();
    }

private:
    void wipe_progress() {
        if (!shown_) return;
        std::cerr << "\r\033[K" << std::flush;
        shown_ = false;
    }
    std::mutex mutex_;
    bool progress_;
    bool shown_ = false;
};

nlohmann::json carved_json(const scan::CarvedFile& f) {
    return {{"type", f.type},
            {"extension", f.extension},
            {"offset", f.offset},
            {"length", f.length},
            {"footer_found", f.footer_found},
            {"length_source", scan::length_source_name(f.length_source)},
            {"size_field_unusable", f.size_field_unusable}};
}

std::string carved_text(const scan::CarvedFile& f) {
    char line[96];
    std::snprintf(line, sizeof line, "%-14llu %-12llu %-9s ", static_cast<unsigned long long>(f.offset),
                  static_cast<unsigned long long>(f.length), scan::length_source_name(f.length_source));
    return line + f.type + " " + f.extension;
}

std::string duration_text(std::uint64_t seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    return text;
}

std::string progress_text(const scan::ScanProgress& p) {
    char line[160];
    std::snprintf(line, sizeof line, "%5.1f%%  %llu of %llu bytes  %.1f MiB/s  ", p.percent,
                  static_cast<unsigned long long>(p.bytes_done), static_cast<unsigned long long>(p.bytes_total),
                  p.bytes_per_second / (1024.0 * 1024.0));
    return line + (p.eta_valid ? duration_text(p.eta_seconds) + " left" : std::string("time left unknown"));
}

void print_summary(Console& console, const scan::DeepScanResult& r, bool json) {
    if (json) {
        nlohmann::json defects = nlohmann::json::array();
        for (const auto& d : r.defects)
            defects.push_back({{"offset", d.offset}, {"length", d.length}, {"error_code", d.error_code}});
        console.print_line(nlohmann::json{{"status", scan::deep_scan_status_name(r.status)},
                                          {"bytes_swept", r.bytes_swept},
                                          {"bytes_total", r.bytes_total},
                                          {"files", r.carved.size()},
                                          {"defects", defects}}
                               .dump());
        return;
    }
    console.print_line(std::string("status: ") + scan::deep_scan_status_name(r.status));
    console.print_line("bytes_swept: " + std::to_string(r.bytes_swept));
    console.print_line("bytes_total: " + std::to_string(r.bytes_total));
    console.print_line("files: " + std::to_string(r.carved.size()));
    console.print_line("defects: " + std::to_string(r.defects.size()));
    for (const auto& d : r.defects)
        console.print_line("defect: offset " + std::to_string(d.offset) + " length " + std::to_string(d.length) +
                           " error_code " + std::to_string(d.error_code));
}

int exit_code_for(scan::DeepScanStatus status) {
    switch (status) {
        case scan::DeepScanStatus::Completed:
        case scan::DeepScanStatus::LimitReached: return kExitOk;
        case scan::DeepScanStatus::Cancelled: return kExitCancelled;
        case scan::DeepScanStatus::Failed: return kExitFailure;
    }
    return kExitFailure;
}

// The entry a carved file is recovered from: one extent, named type, "_", decimal offset and
// extension (which carries its own dot).
scan::ScanEntry carved_entry(const scan::CarvedFile& f) {
    scan::ScanEntry e;
    e.name = f.type + "_" + std::to_string(f.offset) + f.extension;
    e.size = f.length;
    e.extents = {{f.offset, f.length, false}};
    return e;
}

int run_deep(const DeepArgs& args) {
    // The checkpoint is written while the source is read: never over the source, never on it.
    if (!args.checkpoint.empty() && refuse_if_on_source(args.source, args.checkpoint, "checkpoint file"))
        return kExitUsage;
    std::optional<recover::RecoveryFolder> folder;
    if (!args.out.empty()) {
        std::error_code ec;
        if (refuse_if_on_source(args.source, args.out, "output folder")) return kExitUsage;
        std::filesystem::create_directories(utf8_path(args.out), ec);
        folder.emplace(args.out);
        if (!folder->valid()) {
            std::cerr << "tarnvik: cannot use the output folder: " << args.out << "\n";
            return kExitUsage;
        }
    }
    auto target = open_scan_target(args.source, std::nullopt);
    if (!target) return kExitFailure;
    dal::IBlockSource& source = target->scanned();

    Console console(os::standard_error_is_terminal());

    // Everything done with a carved file as it is found, in order, on the scan's worker thread.
    // Printing comes first; recovering each file to a folder belongs here as one more handler.
    std::vector<std::function<void(const scan::CarvedFile&)>> on_file_found;
    if (args.json) {
        on_file_found.push_back([&](const scan::CarvedFile& f) { console.print_line(carved_json(f).dump()); });
    } else {
        console.print_line("OFFSET         LENGTH       FROM      TYPE");
        on_file_found.push_back([&](const scan::CarvedFile& f) { console.print_line(carved_text(f)); });
    }

    std::uint64_t recover_failures = 0;
    if (folder) {
        on_file_found.push_back([&](const scan::CarvedFile& f) {
            const auto entry = carved_entry(f);
            const auto placed = folder->recover_as(source, entry, entry.name);
            const bool ok = placed.result.status == recover::OperationStatus::Success;
            if (!ok) ++recover_failures;
            if (args.json) {
                console.print_line(nlohmann::json{{"recovered", ok},
                                                  {"offset", f.offset},
                                                  {"path", placed.path},
                                                  {"bytes_written", placed.result.bytes_written},
                                                  {"message", placed.result.message}}
                                       .dump());
            } else if (ok) {
                console.print_line("recovered " + placed.path + " (" + std::to_string(placed.result.bytes_written) +
                                   " bytes)");
            } else {
                console.print_line("recovery failed at offset " + std::to_string(f.offset) + ": " +
                                   placed.result.message);
            }
        });
    }

    scan::DeepScanOptions options;
    options.checkpoint_path = args.checkpoint;
    options.stop_offset = args.stop_offset;
    options.retries = args.retries;
    options.on_file_found = [&on_file_found](const scan::CarvedFile& f) {
        for (const auto& handler : on_file_found) handler(f);
    };

    g_interrupted.store(false);
    const auto previous_int = std::signal(SIGINT, tarnvik_deep_on_interrupt);
    const auto previous_term = std::signal(SIGTERM, tarnvik_deep_on_interrupt);
    scan::DeepScanResult result;
    {
        scan::DeepScanSession session(std::move(options));
        session.start(source);
        // The end of the scan is noticed within 10 ms; the progress line is redrawn every 100 ms.
        for (unsigned tick = 0; !scan::is_final(session.state()); ++tick) {
            if (g_interrupted.load()) session.cancel();
            if (tick % 10 == 0) {
                scan::ScanProgress p = session.progress();
                if (p.bytes_total == 0) p.bytes_total = source.geometry().size_bytes;  // before the first report
                console.show_progress(progress_text(p));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result = session.result();
    }
    std::signal(SIGINT, previous_int == SIG_ERR ? SIG_DFL : previous_int);
    std::signal(SIGTERM, previous_term == SIG_ERR ? SIG_DFL : previous_term);
    console.end_progress();

    print_summary(console, result, args.json);
    const int code = exit_code_for(result.status);
    return code == kExitOk && recover_failures > 0 ? kExitFailure : code;
}

}  // namespace

void add_deep_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("deep", "Carve files by signature from the raw bytes of a drive or image");
    auto args = std::make_shared<DeepArgs>();
    cmd->add_option("SOURCE", args->source, "Drive or image to read")->required();
    cmd->add_flag("--json", args->json, "Print one JSON object per line: each carved file, then the summary");
    cmd->add_option("--checkpoint", args->checkpoint,
                    "Resume from this checkpoint file when it matches the source, and keep it up to date");
    cmd->add_option("--stop-offset", args->stop_offset, "Stop before the block that starts at or beyond this offset");
    cmd->add_option("--retries", args->retries, "Extra read attempts for a block that fails (default 2)")
        ->check(CLI::Range(0, std::numeric_limits<int>::max()));
    cmd->add_option("--out", args->out,
                    "Recover every carved file into this folder as it is found, named type_offset.extension; "
                    "existing files are never replaced");
    cmd->callback([&exit_code, args] { exit_code = run_deep(*args); });
}

}  // namespace tarnvik::cli
