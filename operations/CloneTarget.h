// What cloning into an image path will do, told before the user confirms it: create a new file,
// overwrite an existing one, or resume the interrupted clone whose map lies beside the image;
// or nothing, because that map cannot be used (the clone would be refused).
#pragma once

#include <cstdint>
#include <string>

namespace tarnvik::operations {

enum class CloneTargetKind {
    NewImage,       // nothing there yet
    ExistingImage,  // a file of that name, without a map: its contents will be destroyed
    Resume,         // a map of a source of this size, and its image (unfinished or finished)
    UnusableMap,    // a map that is damaged, of another size, or without its image
};

struct CloneTarget {
    CloneTargetKind kind = CloneTargetKind::NewImage;
    std::string map_path;
    std::uint64_t rescued_bytes = 0;  // Resume: what earlier runs read
    std::uint64_t source_bytes = 0;
    std::string problem;  // UnusableMap: what is wrong with the map, for people
};

// Looks at image (UTF-8) and its map (the default, beside it) as they are now; reads only the map.
CloneTarget inspect_clone_target(const std::string& image, std::uint64_t source_size);

// Resume: the share rescued in whole percent, rounded down (99 until every byte is read).
int rescued_percent(const CloneTarget& target);

}  // namespace tarnvik::operations
