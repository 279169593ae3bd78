#include "operations/CloneTarget.h"

#include <filesystem>

#include "common/Utf8Path.h"
#include "operations/CloneJob.h"
#include "output/Cloner.h"
#include "output/MapFile.h"

namespace tarnvik::operations {
namespace {

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(utf8_path(path), ec);
}

}  // namespace

CloneTarget inspect_clone_target(const std::string& image, std::uint64_t source_size) {
    CloneTarget target;
    target.map_path = default_map_path(image);
    target.source_bytes = source_size;
    const target::LoadedMap loaded = target::load_map_file(target.map_path, source_size);
    switch (loaded.state) {
    case target::MapLoad::Missing:
        target.kind = exists(image) || exists(target::partial_image_path(image)) ? CloneTargetKind::ExistingImage
                                                                                  : CloneTargetKind::NewImage;
        break;
    case target::MapLoad::Loaded:
        if (!exists(image) && !exists(target::partial_image_path(image))) {
            target.kind = CloneTargetKind::UnusableMap;
            target.problem = "its image is not there";
            break;
        }
        target.kind = CloneTargetKind::Resume;
        target.rescued_bytes = loaded.map->bytes_with(dal::BlockStatus::Finished);
        break;
    case target::MapLoad::Damaged:
        target.kind = CloneTargetKind::UnusableMap;
        target.problem = "it is damaged: " + loaded.detail;
        break;
    case target::MapLoad::OtherSize:
        target.kind = CloneTargetKind::UnusableMap;
        target.problem = "it is the map of a source of " + std::to_string(loaded.size) + " bytes, not " +
                         std::to_string(source_size);
        break;
    }
    return target;
}

int rescued_percent(const CloneTarget& target) {
    if (target.source_bytes == 0) return 0;
    return static_cast<int>(static_cast<long double>(target.rescued_bytes) * 100 / target.source_bytes);
}

}  // namespace tarnvik::operations
