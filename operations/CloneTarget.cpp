/*
 * Foretells what a clone into an image path would meet, without starting one. The folder beside
 * the image is opened first, then the map in it is judged by the same routine the clone uses, and
 * the answer becomes one of four kinds. Whether the image exists is asked only through a callback,
 * which counts a partial image as an image. The percentage is worked out separately from the two
 * byte counts left in the result.
 */
#include "operations/CloneTarget.h"

#include <filesystem>

#include "common/Utf8Path.h"
#include "operations/CloneJob.h"
#include "output/Cloner.h"
#include "output/MapFile.h"
#include "output/ResumeMap.h"
#include "os/OutputDirectory.h"

namespace tarnvik::operations {
namespace {

// The error_code overload does not throw: a path that cannot be examined counts as not there.
bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(utf8_path(path), ec);
}

}  // namespace

CloneTarget inspect_clone_target(const std::string& image, std::uint64_t source_size) {
    CloneTarget target;
    target.map_path = default_map_path(image);
    target.source_bytes = source_size;
    const auto image_there = [&] { return exists(image) || exists(target::partial_image_path(image)); };
    const auto place = utf8_path(target.map_path);
    auto folder = os::open_output_directory(path_to_utf8(place.parent_path()));
    // Without the folder no map can be looked for, so only the image's presence decides the kind.
    if (!folder.directory) {
        target.kind = image_there() ? CloneTargetKind::ExistingImage : CloneTargetKind::NewImage;
        return target;
    }
    // The map as the clone would take it, so that what is told here is what the clone will do.
    const auto resume = target::open_resume_map(*folder.directory, path_to_utf8(place.filename()), target.map_path,
                                                source_size, image_there, target::partial_image_path(image));
    switch (resume.refusal) {
    case target::CloneCode::Ok:
        if (resume.loaded.state == target::MapLoad::Missing) {
            target.kind = image_there() ? CloneTargetKind::ExistingImage : CloneTargetKind::NewImage;
        } else {
            target.kind = CloneTargetKind::Resume;
            // The map is dereferenced only here, once the refusal is Ok and the state is not
            // Missing.
            target.rescued_bytes = resume.loaded.map->bytes_with(dal::BlockStatus::Finished);
        }
        return target;
    case target::CloneCode::MapWithoutImage: target.problem = "its image is not there"; break;
    case target::CloneCode::MapOtherSize:
        target.problem = "it is the map of a source of " + std::to_string(resume.loaded.size) + " bytes, not " +
                         std::to_string(source_size);
        break;
    default: target.problem = "it " + resume.detail; break;
    }
    target.kind = CloneTargetKind::UnusableMap;
    return target;
}

int rescued_percent(const CloneTarget& target) {
    if (target.source_bytes == 0) return 0;
    // Worked in floating point because rescued_bytes * 100 could overflow 64 bits. The cast drops
    // the fraction: 1999 of 2000 bytes is 99.95, told as 99.
    return static_cast<int>(static_cast<long double>(target.rescued_bytes) * 100 / target.source_bytes);
}

}  // namespace tarnvik::operations
