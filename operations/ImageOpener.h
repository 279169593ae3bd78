// Opening drives and image files for a program that opens them by path, again and again (the
// desktop: its drive list, partition listings, scans, previews and clones each open the path
// they read): every image file comes back read as prepare_source reads it, with its sector size
// and the map of its rescue, so that each of those readers sees the areas the rescue could not
// read as unreadable without knowing of maps.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "operations/SourceOpener.h"

namespace tarnvik::operations {

// The maps the user named for image files, shared between the thread that names them and the
// threads that open the images.
class ImageMapChoices {
public:
    // map empty: the image is read with the map beside it, if any, again.
    void choose(const std::string& image, const std::string& map);
    // The map named for image; empty when none was.
    std::string map_for(const std::string& image) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> maps_;
};

// Opens with base (none: os::open_raw_device); an image file comes back prepared with the map
// choices holds for it (or the one beside it) and the sector size its table says. Null when the
// path cannot be opened, or its map is refused (read_image_map tells why).
SourceOpener image_reading_opener(SourceOpener base, std::shared_ptr<const ImageMapChoices> choices);

}  // namespace tarnvik::operations
