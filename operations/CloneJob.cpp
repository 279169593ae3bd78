#include "operations/CloneJob.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "common/Utf8Path.h"
#include "dal/RawDeviceBlockSource.h"

namespace tarnvik::operations {
namespace {

// Both name one existing file (through links or other spellings).
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(utf8_path(a), utf8_path(b), ec);
}

}  // namespace

CloneJob::CloneJob(std::string image, std::string map, std::unique_ptr<dal::IBlockSource> source)
    : image_(std::move(image)),
      map_(map.empty() ? default_map_path(image_) : std::move(map)),
      source_(std::move(source)) {}

safety::ConfirmationRequest CloneJob::confirmation_request() const { return {image_, kClonePhrase}; }

const char* clone_phase_name(target::ClonePhase phase) {
    switch (phase) {
    case target::ClonePhase::Copying: return "Copying";
    case target::ClonePhase::Trimming: return "Trimming";
    case target::ClonePhase::Scraping: return "Scraping";
    case target::ClonePhase::Retrying: return "Retrying";
    case target::ClonePhase::Verifying: return "Verifying";
    }
    return "";
}

target::CloneResult CloneJob::run(safety::ConfirmationToken token, target::CloneOptions options,
                                  const CloneJobProgressCallback& progress) {
    target::Cloner cloner(image_, std::move(token), source_->geometry());
    options.map_path = map_;
    options.stop = [stop = std::move(options.stop), cancelled = cancelled_.get()] {
        return cancelled->load() || (stop && stop());
    };
    // Reads come by the thousand a second while scraping: the rate is sampled, and the caller
    // told, at a steady pace, and at every change of phase.
    using Clock = std::chrono::steady_clock;
    RateEstimator rate;
    std::optional<target::ClonePhase> phase;
    Clock::time_point told;
    if (progress) {
        auto inner = std::move(options.progress);
        options.progress = [&, inner](const target::CloneProgressInfo& info) {
            if (inner) inner(info);
            const bool verifying = info.phase == target::ClonePhase::Verifying;
            CloneJobProgress p;
            p.info = info;
            p.settled = std::min(info.total, verifying ? info.verified : info.rescued + info.unreadable);
            const auto now = Clock::now();
            // Verifying reads the image from its start: a rate of its own.
            if (phase && *phase != info.phase && verifying) rate.restart();
            if (phase == info.phase && p.settled < info.total &&
                now - told < std::chrono::milliseconds(kCloneProgressIntervalMs))
                return;
            phase = info.phase;
            told = now;
            p.rate = rate.update(p.settled, info.total);
            progress(p);
        };
    }
    return cloner.clone(*source_, options);
}

void CloneJob::cancel() {
    cancelled_->store(true);
    source_->interrupt_reads();
}

std::string default_map_path(const std::string& image) { return image + ".map"; }

CloneJobOpening open_clone_job(const std::string& source, const std::string& image, const std::string& map,
                               const SourceOptions& options, const SourceOpener& opener) {
    CloneJobOpening opening;
    const std::string map_path = map.empty() ? default_map_path(image) : map;
    const std::string digest_path = target::digest_file_path(map_path);
    for (const auto* output : {&image, &map_path, &digest_path}) {
        const auto check = check_output_file(source, *output);
        if (check.ok()) continue;
        opening.place = check.place;
        opening.error = check.place != OutputPlace::OtherDrive ? CloneJobError::Refused : CloneJobError::Rejected;
        opening.map_refused = output != &image;
        opening.refused_output = *output;
        opening.rejection = check.rejected;
        return opening;
    }
    auto device = open_with(opener, source);
    if (!device) {
        opening.error = CloneJobError::CannotOpenSource;
        return opening;
    }
    auto prepared = prepare_source(std::make_unique<dal::RawDeviceBlockSource>(std::move(device)), source, options);
    // The clone rewrites its map as it goes: never over the map the source is read with.
    if (prepared.source && prepared.map && same_file(prepared.map->path, map_path)) {
        prepared.source.reset();
        prepared.detail = "the clone's map would be written over " + prepared.map->path +
                          ", the map the source image is read with; give the clone another --map";
    }
    if (!prepared.source) {
        opening.error = CloneJobError::BadSourceOptions;
        opening.detail = std::move(prepared.detail);
        return opening;
    }
    opening.source_map = std::move(prepared.map);
    opening.job.emplace(image, map_path, std::move(prepared.source));
    return opening;
}

}  // namespace tarnvik::operations
