// The map of a clone on disk: read when a clone starts, to resume it, and written through a
// temporary file and a rename while it runs, so that the file always holds a whole map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dal/RescueMap.h"

namespace tarnvik::target {

enum class MapLoad {
    Missing,  // nothing at the path: a fresh clone
    Loaded,
    Damaged,    // not a map, or one whose blocks do not tile the source
    OtherSize,  // a map of a source of another size
};

struct LoadedMap {
    MapLoad state = MapLoad::Missing;
    std::optional<dal::RescueMap> map;  // set exactly when state is Loaded
    std::uint64_t size = 0;             // OtherSize: the size the map covers
    std::string detail;                 // Damaged: what is wrong, and where
};

// path is UTF-8; source_size the size of the source being cloned.
LoadedMap load_map_file(const std::string& path, std::uint64_t source_size);

// False when the map could not be written; the file then holds the previous map, if any.
bool save_map_file(const std::string& path, const dal::RescueMap& map);

}  // namespace tarnvik::target
