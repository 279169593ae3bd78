// tarnvik clone: copy a drive or image into an image file and verify it by SHA-256. The
// image's old contents are destroyed, so the word ERASE must be typed (or given with
// --confirm); an image that is the source itself, or lies on the drive being read, is refused.
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/OutputRefusal.h"
#include "cli/SourceText.h"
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
    bool json = false;
};

void print_result(const target::CloneResult& result, bool json) {
    if (json) {
        std::cout << nlohmann::json{{"status", safety::operation_status_name(result.status)},
                                    {"completed", result.status == target::OperationStatus::Success},
                                    {"bytes_copied", result.bytes_copied},
                                    {"source_sha256", result.source_sha256},
                                    {"image_sha256", result.image_sha256},
                                    {"message", result.message}}
                         .dump()
                  << "\n";
        return;
    }
    std::cout << "Source SHA-256: " << (result.source_sha256.empty() ? "(none)" : result.source_sha256) << "\n"
              << "Image SHA-256:  " << (result.image_sha256.empty() ? "(none)" : result.image_sha256) << "\n"
              << "Bytes copied: " << result.bytes_copied << "\n"
              << "Status: " << safety::operation_status_name(result.status) << "\n";
    if (result.status == target::OperationStatus::Success)
        std::cout << "Clone completed: " << result.bytes_copied << " bytes verified.\n";
    else
        std::cout << "Clone did not complete: " << result.message << "\n";
}

// One progress line, rewritten in place; only when the percentage changes.
class ProgressLine {
public:
    void update(target::ClonePhase phase, std::uint64_t done, std::uint64_t total) {
        const int percent = total ? static_cast<int>(done * 100 / total) : 100;
        if (phase == phase_ && percent == percent_) return;
        if (phase != phase_ && percent_ >= 0) std::cerr << "\n";
        phase_ = phase;
        percent_ = percent;
        std::cerr << "\r" << (phase == target::ClonePhase::Copying ? "Copying" : "Verifying") << ": " << percent
                  << "% (" << done << " of " << total << " bytes)" << std::flush;
    }
    void end() {
        if (percent_ >= 0) std::cerr << "\n";
    }

private:
    target::ClonePhase phase_ = target::ClonePhase::Copying;
    int percent_ = -1;
};

int run(const Options& opt) {
    auto opening = operations::open_clone_job(opt.source, opt.image);
    switch (opening.error) {
        case operations::CloneJobError::None: break;
        case operations::CloneJobError::Refused:
            print_output_refusal(opening.place, opt.source, opt.image, "image");
            return kExitUsage;
        case operations::CloneJobError::CannotOpenSource:
            print_cannot_open(opt.source);
            return kExitFailure;
    }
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

    auto token =
        safety::issue_confirmation_token(job.confirmation_request(), typed).value_or(safety::ConfirmationToken{});

    ProgressLine line;
    target::CloneProgress progress;
    if (os::standard_error_is_terminal())
        progress = [&line](target::ClonePhase phase, std::uint64_t done, std::uint64_t total) {
            line.update(phase, done, total);
        };
    const auto result = job.run(std::move(token), progress);
    line.end();

    print_result(result, opt.json);
    if (result.status == target::OperationStatus::Success) return kExitOk;
    if (result.status == target::OperationStatus::Denied && interactive) return kExitCancelled;
    return kExitFailure;
}

}  // namespace

void add_clone_command(CLI::App& app, int& exit_code) {
    auto* cmd = app.add_subcommand("clone", "Clone a drive or image into an image file verified by SHA-256");
    auto opt = std::make_shared<Options>();
    cmd->add_option("SOURCE", opt->source, "Drive or image to read")->required();
    cmd->add_option("IMAGE", opt->image, "Image file to write (its contents are replaced)")->required();
    cmd->add_option("--confirm", opt->confirm, "The confirmation word ERASE, instead of typing it");
    cmd->add_flag("--json", opt->json, "Print the result as one JSON object");
    cmd->callback([&exit_code, opt] { exit_code = run(*opt); });
}

}  // namespace tarnvik::cli
