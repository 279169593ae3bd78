#include "operations/CloneJob.h"

#include "dal/RawDeviceBlockSource.h"
#include "os/IRawDevice.h"

namespace tarnvik::operations {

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

CloneJobOpening open_clone_job(const std::string& source, const std::string& image, const std::string& map) {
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
    opening.job.emplace(image, map_path, std::make_unique<dal::RawDeviceBlockSource>(std::move(device)));
    return opening;
}

}  // namespace tarnvik::operations
