/*
 * Turns an opened source into the one that readers use. A drive passes through unchanged, and
 * options meant for image files are refused on it. For an image file, prepare_source adds layers
 * from the inside out: the raw file, then the rescue map from read_image_map, then a sector-size
 * layer. The order matters, because the sector size is looked for through the map. Refusals travel
 * as an error value with a text for people, and leave the source unset.
 */
#include "operations/ImageSource.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/Utf8Path.h"
#include "dal/LogicalSectorSource.h"
#include "dal/RescueMapSource.h"
#include "operations/CloneJob.h"
#include "output/MapFile.h"
#include "scan/ParserSet.h"
#include "scan/VolumeLayout.h"

namespace tarnvik::operations {
namespace {

// The error code overload does not throw: a path that cannot be examined counts as not there.
bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(utf8_path(path), ec);
}

// The map a clone keeps beside the image it writes: IMAGE.map, also while the image is still
// IMAGE.part.
std::string map_beside(const std::string& image) {
    constexpr std::string_view unfinished = ".part";
    const std::string own = default_map_path(image);
    if (exists(own)) return own;
    // For disk.img.part whose own map is not there, the five characters of .part are cut off and
    // the map of disk.img is tried. The image's own map wins when both exist.
    if (std::string_view(image).ends_with(unfinished)) {
        const std::string finished = default_map_path(image.substr(0, image.size() - unfinished.size()));
        if (exists(finished)) return finished;
    }
    return {};
}

ImageMapReading refused(SourceOptionsError error, std::string detail) {
    ImageMapReading reading;
    reading.error = error;
    reading.detail = std::move(detail);
    return reading;
}

}  // namespace

bool is_image_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(utf8_path(path), ec);
}

ImageMapReading read_image_map(const std::string& image_path, std::uint64_t image_size, const std::string& map_path) {
    const std::string path = map_path.empty() ? map_beside(image_path) : map_path;
    // No map given and none beside the image is no error: the reading comes back with neither map
    // nor summary, and the image is read as it is.
    if (path.empty()) return {};
    target::LoadedMap loaded = target::load_map_file(path, image_size);
    switch (loaded.state) {
    case target::MapLoad::Missing:
        return refused(SourceOptionsError::MapMissing, "the map " + path + " does not exist");
    case target::MapLoad::Damaged:
        return refused(SourceOptionsError::MapDamaged,
                       "the map " + path + " is not a map of GNU ddrescue's format, or a damaged one (" +
                           loaded.detail + ")");
    case target::MapLoad::OtherSize:
        return refused(SourceOptionsError::MapOtherSize,
                       "the map " + path + " covers " + std::to_string(loaded.size) + " bytes, the image " +
                           image_path + " has " + std::to_string(image_size) +
                           ": it is the map of another image");
    case target::MapLoad::Loaded: break;
    }
    ImageMapSummary summary;
    summary.path = path;
    // Areas of 512 and 4096 bytes give areas 2 and bytes 4608. This has to run before the map is
    // moved into the reading.
    for (const auto& area : dal::unrescued_areas(*loaded.map)) {
        ++summary.areas;
        summary.bytes += area.size;
    }
    ImageMapReading reading;
    reading.summary = summary;
    reading.map = std::move(loaded.map);
    return reading;
}

PreparedSource prepare_source(std::unique_ptr<dal::IBlockSource> opened, const std::string& path,
                              const SourceOptions& options) {
    PreparedSource prepared;
    // Moves prepared out, so each call must be returned at once and prepared not used afterwards.
    const auto refuse = [&prepared](SourceOptionsError error, std::string detail) {
        prepared.error = error;
        prepared.detail = std::move(detail);
        return std::move(prepared);
    };
    // A source that reports no sector size is taken to have 512-byte sectors.
    const std::uint32_t own = opened->geometry().logical_sector_size ? opened->geometry().logical_sector_size : 512;
    prepared.sector = {own, partition::SectorSizeReason::Device};
    // Whatever is not a regular file takes the drive's way, also a path that cannot be examined.
    if (!is_image_file(path)) {
        // Naming the size the drive already has is accepted: 512 passes on a 512-byte drive, 4096
        // is refused.
        if (options.sector_size && *options.sector_size != own)
            return refuse(SourceOptionsError::SectorSizeOfADrive,
                          path + " is a drive with " + std::to_string(own) +
                              "-byte sectors; --sector-size is for image files");
        if (!options.map_path.empty())
            return refuse(SourceOptionsError::MapOfADrive,
                          path + " is a drive; a map is read with the image file a clone made of it");
        prepared.source = std::move(opened);
        return prepared;
    }

    ImageMapReading map = read_image_map(path, opened->geometry().size_bytes, options.map_path);
    if (map.error != SourceOptionsError::None) return refuse(map.error, map.detail);
    std::unique_ptr<dal::IBlockSource> source = std::move(opened);
    if (map.map) {
        // The map goes on before the sector size is looked for, so that the probe below meets the
        // unrescued areas as failures and not as data.
        source = std::make_unique<dal::RescueMapSource>(std::move(source), *map.map);
        prepared.map = map.summary;
    }
    if (options.sector_size) {
        prepared.sector = {*options.sector_size, partition::SectorSizeReason::Given};
    } else {
        const auto parsers = scan::create_default_parsers();
        prepared.sector = partition::find_image_sector_size(*source, scan::file_system_probe(parsers));
    }
    // An image opened with 512-byte sectors whose table says 4096 gets the extra layer; when both
    // agree, none is needed.
    if (prepared.sector.size != own)
        source = std::make_unique<dal::LogicalSectorSource>(std::move(source), prepared.sector.size);
    prepared.source = std::move(source);
    return prepared;
}

}  // namespace tarnvik::operations
