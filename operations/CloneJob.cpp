#include "operations/CloneJob.h"

#include "dal/RawDeviceBlockSource.h"
#include "os/IRawDevice.h"

namespace tarnvik::operations {

CloneJob::CloneJob(std::string image, std::unique_ptr<dal::IBlockSource> source)
    : image_(std::move(image)), source_(std::move(source)) {}

safety::ConfirmationRequest CloneJob::confirmation_request() const { return {image_, kClonePhrase}; }

target::CloneResult CloneJob::run(safety::ConfirmationToken token, const target::CloneProgress& progress) {
    target::Cloner cloner(image_, std::move(token), source_->geometry());
    return cloner.clone(*source_, progress);
}

CloneJobOpening open_clone_job(const std::string& source, const std::string& image) {
    CloneJobOpening opening;
    opening.place = output_place(source, image);
    if (opening.place != OutputPlace::OtherDrive) {
        opening.error = CloneJobError::Refused;
        return opening;
    }
    auto device = os::open_raw_device(source);
    if (!device) {
        opening.error = CloneJobError::CannotOpenSource;
        return opening;
    }
    opening.job.emplace(image, std::make_unique<dal::RawDeviceBlockSource>(std::move(device)));
    return opening;
}

}  // namespace tarnvik::operations
