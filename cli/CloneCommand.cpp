// tarnvik clone: copy a drive or image into an image file, good data first and bad areas
// last, with a map of what was read and a digest file of every 1 MiB block as it was read, and
// verify every block of the image from the disk against it, whatever run read it. The image's old
// contents are destroyed, so the word ERASE must be typed (or given with --confirm); an image or
// map that is the source itself, or lies on the drive being read, is refused. Ctrl-C stops at
// the next read, and the same command resumes from the map.
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/OutputRefusal.h"
#include "cli/SourceText.h"
#include "cli/TerminalText.h"
#include "operations/CloneJob.h"
#include "os/InterruptSignals.h"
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
           result.code == target::CloneCode::VerificationFailed || result.code == target::CloneCode::ImageChanged;
}

void print_result(const target::CloneResult& result, bool json) {
    if (json) {
        nlohmann::json bad = nlohmann::json::array();
        for (const auto& r : result.bad_ranges) bad.push_back({{"offset", r.offset}, {"length", r.length}});
        std::cout << nlohmann::json{{"status", safety::operation_status_name(result.status())},
                                    {"completed", result.status() == target::OperationStatus::Success},
                                    {"bytes_copied", result.bytes_copied},
                                    {"unreadable_bytes", result.unreadable_bytes},
                                    {"bad_ranges", bad},
                                    {"source_sha256", result.source_sha256},
                                    {"image_sha256", result.image_sha256},
                                    {"runs", result.runs},
                                    {"verified_blocks", result.verified_blocks},
                                    {"differing_blocks", result.differing_blocks},
                                    {"map", result.map_path},
                                    {"digests", result.digest_path},
                                    {"message", result.message},
                                    {"outcome", target::clone_outcome_text(result)}}
                         .dump()
                  << "\n";
        return;
    }
    const bool verified = was_verified(result);
    if (verified) {
        // The whole source has one digest only when one run read all of it in order.
        if (!result.source_sha256.empty()) std::cout << "Source SHA-256: " << result.source_sha256 << "\n";
        std::cout << "Image SHA-256:  " << (result.image_sha256.empty() ? "(none)" : result.image_sha256) << "\n"
                  << "Bytes copied: " << result.bytes_copied << "\n";
        if (result.verified_blocks > 0)
            std::cout << "Verified: " << result.verified_blocks << " blocks of 1 MiB against the digests of what was read "
                      << target::runs_text(result.runs) << "\n";
        for (const auto offset : result.differing_blocks)
            std::cout << "differs: the 1 MiB block at offset " << offset << "\n";
        std::cout << "Status: " << safety::operation_status_name(result.status()) << "\n";
    }
    for (const auto& r : result.bad_ranges)
        if (verified) std::cout << "unreadable: " << r.length << " bytes at " << r.offset << "\n";
    std::cout << target::clone_outcome_text(result) << "\n";
}

// One progress line on the terminal, rewritten in place at each report of the job: the pass,
// what is rescued and what is unreadable so far, the rate of the phase and the time left.
class ProgressLine {
public:
    void update(const operations::CloneJobProgress& p) {
        const auto& info = p.info;
        const bool verifying = info.phase == target::ClonePhase::Verifying;
        const unsigned long long percent = info.total ? p.settled * 100 / info.total : 100;
        char line[200];
        if (verifying)
            std::snprintf(line, sizeof line, "Verifying: %llu%%, %.1f MB/s, ", percent, p.rate.bytes_per_second / 1e6);
        else
            std::snprintf(line, sizeof line, "%s, pass %d: %llu%%, %llu bytes rescued, %llu unreadable, %.1f MB/s, ",
                          operations::clone_phase_name(info.phase), info.pass, percent,
                          static_cast<unsigned long long>(info.rescued),
                          static_cast<unsigned long long>(info.unreadable), p.rate.bytes_per_second / 1e6);
        const std::string eta = p.settled >= info.total ? "done"
                                : p.rate.eta_valid     ? duration_text(p.rate.eta_seconds) + " left"
                                                       : "time left unknown";
        std::cerr << "\r\033[K" << line << eta << std::flush;
        shown_ = true;
    }
    void end() {
        if (shown_) std::cerr << "\n";
    }

private:
    bool shown_ = false;
};

// A refusal typed at the terminal is the user's cancel; one given with --confirm a failure.
int exit_code_for(const target::CloneResult& result, bool interactive) {
    if (result.code == target::CloneCode::Denied && interactive) return kExitCancelled;
    return cli::exit_code_for(operations::clone_verdict(result));
}

int run(const Options& opt) {
    auto opening = operations::open_clone_job(opt.source, opt.image, opt.map, opt.source_options);
    switch (opening.error) {
    case operations::CloneJobError::None: break;
    case operations::CloneJobError::Refused:
        print_output_refusal(opening.place, opt.source, opening.refused_output, opening.map_refused ? "map" : "image");
        return kExitUsage;
    case operations::CloneJobError::Rejected:
        std::cout << "Clone did not complete: Target path rejected: " << opening.rejection << "\n";
        return kExitFailure;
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
    // Ctrl-C stops the clone at once, a read blocked in the source included.
    os::InterruptSignals interrupt([&job] { job.cancel(); });
    options.stop = [] { return os::InterruptSignals::interrupted(); };
    operations::CloneJobProgressCallback progress;
    if (os::standard_error_is_terminal()) progress = [&line](const operations::CloneJobProgress& p) { line.update(p); };
    const auto result = job.run(std::move(*token), std::move(options), progress);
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
