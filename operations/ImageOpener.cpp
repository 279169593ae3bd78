/*
 * Wraps an opener so that image files come back as devices that read through a prepared source,
 * while drives pass through untouched. On each opening the map chosen for the path is looked up,
 * the raw device is turned into a block source and prepared, and the result is dressed as a device
 * again. The table of chosen maps is shared between threads and guarded by its own mutex.
 */
#include "operations/ImageOpener.h"

#include "dal/RawDeviceBlockSource.h"
#include "operations/ImageSource.h"

namespace tarnvik::operations {
namespace {

// An image prepared by prepare_source, seen again as a device: what the drive list, the
// services and their block sources take.
class PreparedImageDevice final : public os::IRawDevice {
public:
    PreparedImageDevice(dal::DeviceInfo info, std::vector<dal::VolumeInfo> volumes,
                        std::unique_ptr<dal::IBlockSource> prepared)
        : info_(std::move(info)), volumes_(std::move(volumes)), source_(std::move(prepared)) {
        // The info was taken from the raw device, while the prepared source may have another
        // sector size. Overwriting the geometry keeps info() and geometry() in agreement with what
        // read() works on.
        info_.geometry = source_->geometry();
    }

    bool is_open() const override { return true; }
    const dal::DeviceInfo& info() const override { return info_; }
    dal::DeviceGeometry geometry() const override { return info_.geometry; }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return source_->read(offset, buffer);
    }
    dal::DeviceHealth health() override { return source_->health(); }
    // The list taken from the raw device before preparation, not read anew.
    std::vector<dal::VolumeInfo> volumes() const override { return volumes_; }
    void hint_sequential_from(std::uint64_t offset) override { source_->hint_sequential_from(offset); }
    void hint_done_with(std::uint64_t offset, std::uint64_t length) override { source_->hint_done_with(offset, length); }
    dal::SweepReadPlan sweep_read_plan() const override { return source_->sweep_read_plan(); }
    void interrupt_reads() override { source_->interrupt_reads(); }
    void drop_cached(std::uint64_t offset, std::uint64_t length) override { source_->drop_cached(offset, length); }
    std::vector<dal::ReadFailure> known_unreadable_areas() const override { return source_->known_unreadable_areas(); }

private:
    dal::DeviceInfo info_;
    std::vector<dal::VolumeInfo> volumes_;
    std::unique_ptr<dal::IBlockSource> source_;
};

}  // namespace

void ImageMapChoices::choose(const std::string& image, const std::string& map) {
    std::lock_guard lock(mutex_);
    // Erasing leaves no entry, so map_for gives an empty path again and not a stale choice.
    if (map.empty()) maps_.erase(image);
    else maps_[image] = map;
}

std::string ImageMapChoices::map_for(const std::string& image) const {
    std::lock_guard lock(mutex_);
    const auto it = maps_.find(image);
    // Returned as a copy made under the lock, so a later choose() cannot change it in the caller's
    // hands.
    return it == maps_.end() ? std::string() : it->second;
}

SourceOpener image_reading_opener(SourceOpener base, std::shared_ptr<const ImageMapChoices> choices) {
    // The returned opener shares ownership of the choices, so they live as long as it does. They
    // are asked at each opening: a new choice affects the next one, not devices already open.
    return [base = std::move(base), choices = std::move(choices)](const std::string& path)
               -> std::unique_ptr<os::IRawDevice> {
        auto device = open_with(base, path);
        if (!device) return nullptr;
        if (!is_image_file(path)) return device;  // a drive says all of itself
        // Info and volumes are copied now because the device is moved into the block source below
        // and can no longer be asked.
        dal::DeviceInfo info = device->info();
        std::vector<dal::VolumeInfo> volumes = device->volumes();
        SourceOptions options;
        if (choices) options.map_path = choices->map_for(path);
        auto prepared = prepare_source(std::make_unique<dal::RawDeviceBlockSource>(std::move(device)), path, options);
        if (!prepared.source) return nullptr;
        return std::make_unique<PreparedImageDevice>(std::move(info), std::move(volumes), std::move(prepared.source));
    };
}

}  // namespace tarnvik::operations
