#include "operations/CloneJob.h"

#include <filesystem>
#include <system_error>

#include "common/Utf8Path.h"
#include "dal/RawDeviceBlockSource.h"
#include "os/IRawDevice.h"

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

target::CloneResult CloneJob::run(safety::ConfirmationToken token, target::CloneOptions options) {
    target::Cloner cloner(image_, std::move(token), source_->geometry());
    options.map_path = map_;
    return cloner.clone(*source_, options);
}

std::string default_map_path(const std::string& image) { return image + ".map"; }

CloneJobOpening open_clone_job(const std::string& source, const std::string& image, const std::string& map,
                               const SourceOptions& options) {
    CloneJobOpening opening;
    const std::string map_path = map.empty() ? default_map_path(image) : map;
    for (const auto* output : {&image, &map_path}) {
        opening.place = output_place(source, *output);
        if (opening.place != OutputPlace::OtherDrive) {
            opening.error = CloneJobError::Refused;
            opening.map_refused = output == &map_path;
            return opening;
        }
    }
    auto device = os::open_raw_device(source);
    if (!device) {
        opening.error = CloneJobError::CannotOpenSource;
        return opening;
    }
    SourceOptions own_map_only = options;
    own_map_only.map_path.clear();
    auto prepared =
        prepare_source(std::make_unique<dal::RawDeviceBlockSource>(std::move(device)), source, own_map_only);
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
