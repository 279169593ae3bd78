// What an image file tells beyond its bytes, applied to the source it was opened as: the sector
// size of the drive it was taken from (given, or found in its partition table), and the map of
// the rescue that made it (given, or the one a clone writes beside it), so that the areas the
// rescue could not read fail here as they failed on the drive. Every reader of the source (quick
// scan, recovery, deep scan, preview, clone) then tells them as it tells the drive's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dal/RescueMap.h"
#include "partition/TableSectorSize.h"
#include "records/IBlockSource.h"

namespace tarnvik::operations {

struct SourceOptions {
    // 512 or 4096; nothing: the drive's own, or what the image's table says.
    std::optional<std::uint32_t> sector_size;
    // The map of the rescue that made the image; empty: the map beside it, when there is one.
    std::string map_path;
};

enum class SourceOptionsError {
    None,
    SectorSizeOfADrive,  // a sector size given for a drive that has another one
    MapOfADrive,         // a map given for a drive: maps are of image files
    MapMissing,          // the map given does not exist
    MapDamaged,          // not a map, or a damaged one
    MapOtherSize,        // a map of a source of another size than the image
};

// The unreadable areas of an image's map: those its rescue could not read or never tried.
struct ImageMapSummary {
    std::string path;
    std::uint64_t areas = 0;  // touching areas counted as one
    std::uint64_t bytes = 0;
};

struct ImageMapReading {
    std::optional<ImageMapSummary> summary;  // when a map was found and is used
    std::optional<dal::RescueMap> map;       // with summary
    SourceOptionsError error = SourceOptionsError::None;
    std::string detail;  // for people, with error
};

// The map an image of image_size bytes is read with: map_path, or when it is empty IMAGE.map
// beside it (for an unfinished clone's IMAGE.part, the IMAGE.map of its clone), when there is
// one. Reads only the map.
ImageMapReading read_image_map(const std::string& image_path, std::uint64_t image_size,
                               const std::string& map_path = {});

struct PreparedSource {
    std::unique_ptr<dal::IBlockSource> source;  // set exactly when error is None
    SourceOptionsError error = SourceOptionsError::None;
    // For people, with error: "the map disk.img.map covers 1048576 bytes, the image disk.img has
    // 2097152: it is the map of another image".
    std::string detail;
    partition::SectorSizeChoice sector;
    std::optional<ImageMapSummary> map;  // the map it is read with
};

// Whether path (UTF-8) names an image file rather than a drive: a regular file, through links.
bool is_image_file(const std::string& path);

// Wraps the source opened for path (a drive, or an image file) as the options and the image say.
// A drive keeps its own sector size and takes no map.
PreparedSource prepare_source(std::unique_ptr<dal::IBlockSource> opened, const std::string& path,
                              const SourceOptions& options);

}  // namespace tarnvik::operations
