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
    options.stop = [stop = std::move(options.stop), cancelled = cancelled_.get()] {
        return cancelled->load() || (stop && stop());
    };
    return cloner.clone(*source_, options);
}

void CloneJob::cancel() {
    cancelled_->store(true);
    source_->interrupt_reads();
}

std::string default_map_path(const std::string& image) { return image + ".map"; }

CloneJobOpening open_clone_job(const std::string& source, const std::string& image, const std::string& map) {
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
    auto device = os::open_raw_device(source);
    if (!device) {
        opening.error = CloneJobError::CannotOpenSource;
        return opening;
    }
    opening.job.emplace(image, map_path, std::make_unique<dal::RawDeviceBlockSource>(std::move(device)));
    return opening;
}

}  // namespace tarnvik::operations
