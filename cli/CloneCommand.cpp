// tarnvik clone: copy a drive or image into an image file, good data first and bad areas
// last, with a map of what was read, and verify it from the disk by SHA-256. The image's old
// contents are destroyed, so the word ERASE must be typed (or given with --confirm); an image or
// map that is the source itself, or lies on the drive being read, is refused. Ctrl-C stops at
// the next read, and the same command resumes from the map.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/InterruptGuard.h"
#include "cli/OutputRefusal.h"
#include "cli/SourceText.h"
#include "cli/TerminalText.h"
#include "operations/CloneJob.h"
#include "os/StandardInput.h"
#include "os/Terminal.h"
#include "safety/ConfirmationToken.h"

namespace tarnvik::cli {
namespace {

struct Options {
    std::string source;
    std::string image;
    std::optional<std::string> confirm;
    std::string map;
    int retries = 1;
    bool json = false;
    operations::SourceOptions source_options;  // its sector size only: --map is the clone's own
};

// Digests only when the image was written and read back; a refusal is told alone.
bool was_verified(const target::CloneResult& result) {
    return result.code == target::CloneCode::Ok || result.code == target::CloneCode::Unreadable ||
           result.code == target::CloneCode::VerificationFailed;
}

void print_result(const target::CloneResult& result, bool json) {
    if (json) {
        nlohmann::json bad = nlohmann::json::array();
        for (const auto& r : result.bad_ranges) bad.push_back({{"offset", r.offset}, {"length", r.length}});
        std::cout << nlohmann::json{{"status", safety::operation_status_name(result.status)},
                                    {"completed", result.status == target::OperationStatus::Success},
                                    {"bytes_copied", result.bytes_copied},
                                    {"unreadable_bytes", result.unreadable_bytes},
                                    {"bad_ranges", bad},
                                    {"source_sha256", result.source_sha256},
                                    {"image_sha256", result.image_sha256},
                                    {"map", result.map_path},
                                    {"message", result.message},
                                    {"outcome", target::clone_outcome_text(result)}}
                         .dump()
                  << "\n";
        return;
    }
    const bool verified = was_verified(result);
    if (verified)
        std::cout << "Source SHA-256: " << (result.source_sha256.empty() ? "(none)" : result.source_sha256) << "\n"
                  << "Image SHA-256:  " << (result.image_sha256.empty() ? "(none)" : result.image_sha256) << "\n"
                  << "Bytes copied: " << result.bytes_copied << "\n"
                  << "Status: " << safety::operation_status_name(result.status) << "\n";
    for (const auto& r : result.bad_ranges)
        if (verified) std::cout << "unreadable: " << r.length << " bytes at " << r.offset << "\n";
    std::cout << target::clone_outcome_text(result) << "\n";
}

// One progress line on the terminal, rewritten in place at most every 200 ms: the pass, what
// is rescued and what is unreadable so far, the rate of this run and the time left.
class ProgressLine {
public:
    void update(const target::CloneProgressInfo& p) {
        const auto now = std::chrono::steady_clock::now();
        if (!started_) {
            started_ = true;
            start_ = now;
            first_rescued_ = p.rescued;
        }
        const bool verifying = p.phase == target::ClonePhase::Verifying;
        const std::uint64_t done = verifying ? p.verified : p.rescued;
        const std::uint64_t settled = done + (verifying ? 0 : p.unreadable);  // bytes that need no more reads
        if (p.phase == phase_ && settled < p.total && now - drawn_ < std::chrono::milliseconds(200)) return;
        if (verifying && phase_ != p.phase) start_ = now;  // the rate of the read-back is its own
        drawn_ = now;
        phase_ = p.phase;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const std::uint64_t base = verifying ? 0 : first_rescued_;
        const double rate = seconds > 0.5 ? static_cast<double>(done - std::min(done, base)) / seconds : 0.0;
        const std::uint64_t left = p.total - std::min(p.total, settled);
        const unsigned long long percent = p.total ? done * 100 / p.total : 100;
        char line[200];
        if (verifying) std::snprintf(line, sizeof line, "Verifying: %llu%%, %.1f MB/s, ", percent, rate / 1e6);
        else
            std::snprintf(line, sizeof line, "%s, pass %d: %llu%%, %llu bytes rescued, %llu unreadable, %.1f MB/s, ",
                          phase_name(p.phase), p.pass, percent, static_cast<unsigned long long>(p.rescued),
                          static_cast<unsigned long long>(p.unreadable), rate / 1e6);
        const std::string eta = left == 0  ? "done"
                                : rate > 0 ? duration_text(static_cast<std::uint64_t>(left / rate)) + " left"
                                           : "time left unknown";
        std::cerr << "\r\033[K" << line << eta << std::flush;
        shown_ = true;
    }
    void end() {
        if (shown_) std::cerr << "\n";
    }

private:
    static const char* phase_name(target::ClonePhase phase) {
        switch (phase) {
        case target::ClonePhase::Copying: return "Copying";
        case target::ClonePhase::Trimming: return "Trimming";
        case target::ClonePhase::Scraping: return "Scraping";
        case target::ClonePhase::Retrying: return "Retrying";
        case target::ClonePhase::Verifying: return "Verifying";
        }
        return "";
    }
    bool started_ = false;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, drawn_;
    std::uint64_t first_rescued_ = 0;
    target::ClonePhase phase_ = target::ClonePhase::Copying;
};

int exit_code_for(const target::CloneResult& result, bool interactive) {
    switch (result.code) {
    case target::CloneCode::Ok: return kExitOk;
    case target::CloneCode::Unreadable: return kExitUnreadable;
    case target::CloneCode::Cancelled: return kExitCancelled;
    case target::CloneCode::Denied: return interactive ? kExitCancelled : kExitFailure;
    default: return kExitFailure;
    }
}

int run(const Options& opt) {
    auto opening = operations::open_clone_job(opt.source, opt.image, opt.map, opt.source_options);
    switch (opening.error) {
    case operations::CloneJobError::None: break;
    case operations::CloneJobError::Refused:
        print_output_refusal(opening.place, opt.source,
                             opening.map_refused ? operations::default_map_path(opt.image) : opt.image,
                             opening.map_refused ? "map" : "image");
        return kExitUsage;
    case operations::CloneJobError::CannotOpenSource: print_cannot_open(opt.source); return kExitFailure;
    case operations::CloneJobError::BadSourceOptions: std::cerr << "tarnvik: " << opening.detail << "\n"; return kExitUsage;
    }
    note_image_map(opening.source_map, opt.source);
    operations::CloneJob& job = *opening.job;

    std::string typed;
    bool interactive = false;
    if (opt.confirm) {
        typed = *opt.confirm;
    } else if (os::standard_input_is_terminal()) {
        interactive = true;
        std::cerr << "WARNING: ALL data on " << opt.image << " will be permanently destroyed.\n"
                  << "Type " << operations::kClonePhrase << " to continue: " << std::flush;
        if (!std::getline(std::cin, typed)) typed.clear();
        if (!typed.empty() && typed.back() == '\r') typed.pop_back();
    } else {
        std::cerr << "tarnvik: standard input is not a terminal; give --confirm " << operations::kClonePhrase
                  << " to clone onto " << opt.image << "\n";
        return kExitUsage;
    }
    auto token = safety::issue_confirmation_token(job.confirmation_request(), typed);
    if (!token) {
        const std::string refused = "Clone not started: type " + std::string(operations::kClonePhrase) + " to confirm.";
        if (opt.json)
            std::cout << nlohmann::json{{"status", safety::operation_status_name(target::OperationStatus::Denied)},
                                        {"completed", false},
                                        {"message", refused}}
                             .dump()
                      << "\n";
        else std::cout << refused << "\n";
        return interactive ? kExitCancelled : kExitFailure;
    }

    ProgressLine line;
    target::CloneOptions options;
    options.retries = opt.retries;
    InterruptGuard interrupt;
    options.stop = [] { return InterruptGuard::interrupted(); };
    if (os::standard_error_is_terminal())
        options.progress = [&line](const target::CloneProgressInfo& p) { line.update(p); };
    const auto result = job.run(std::move(*token), std::move(options));
    line.end();

    print_result(result, opt.json);
    return exit_code_for(result, interactive);
}

}  // namespace

void add_clone_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("clone", "Clone a drive or image into an image file verified by SHA-256");
    auto opt = std::make_shared<Options>();
    cmd->add_option("SOURCE", opt->source, "Drive or image to read")->required();
    cmd->add_option("IMAGE", opt->image, "Image file to write (its contents are replaced)")->required();
    cmd->add_option("--confirm", opt->confirm, "The confirmation word ERASE, instead of typing it");
    cmd->add_option("--map", opt->map,
                    "The map of what was read (default: IMAGE.map); an existing one resumes the clone");
    cmd->add_option("--retries", opt->retries, "Passes over the bad sectors after the scrape (default 1)")
        ->check(CLI::Range(0, 1000));
    cmd->add_flag("--json", opt->json, "Print the result as one JSON object");
    add_source_options(*cmd, opt->source_options, false);
    cmd->callback([&exit_code, opt] { exit_code = run(*opt); });
}

}  // namespace tarnvik::cli
