// Cloning a drive or image into an image file: the image and its map checked against the
// source, the source opened, the confirmation the user must give, and the clone, which resumes
// from the map when the same command is run again.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "operations/ImageSource.h"
#include "operations/SameDriveGuard.h"
#include "output/CloneResult.h"
#include "output/Cloner.h"
#include "records/IBlockSource.h"
#include "safety/ConfirmationRequest.h"
#include "safety/ConfirmationToken.h"

namespace tarnvik::operations {

// The image's old contents are destroyed, so this word must be typed to clone.
inline constexpr const char* kClonePhrase = "ERASE";

class CloneJob {
public:
    // map empty: the image path + ".map".
    CloneJob(std::string image, std::string map, std::unique_ptr<dal::IBlockSource> source);

    const std::string& image() const { return image_; }
    const std::string& map() const { return map_; }
    // What the user confirms: the image, with kClonePhrase.
    safety::ConfirmationRequest confirmation_request() const;
    // On the caller's thread. Without a token issued from confirmation_request(), nothing is
    // written and the result is Denied. options.map_path is this job's map.
    target::CloneResult run(safety::ConfirmationToken token, target::CloneOptions options = {});

private:
    std::string image_;
    std::string map_;
    std::unique_ptr<dal::IBlockSource> source_;
};

enum class CloneJobError {
    None,
    Refused,  // the image (or the map, when map_refused) is the source or lies on its drive: place says which
    CannotOpenSource,
    BadSourceOptions,  // the sector size given, or the source image's own map, cannot be used: detail says why
};

struct CloneJobOpening {
    std::optional<CloneJob> job;  // set exactly when error is None
    CloneJobError error = CloneJobError::None;
    OutputPlace place = OutputPlace::OtherDrive;
    bool map_refused = false;
    std::string detail;  // BadSourceOptions: why, for people
    std::optional<ImageMapSummary> source_map;  // the map a source image is read with
};

// The map a clone keeps when none is named: beside the image.
std::string default_map_path(const std::string& image);

// Checks the image and its map (map empty: the default) against the source before the source is
// opened, so that a refused output is refused without reading anything. A source that is an image
// is read with its sector size and the map of its own rescue (see prepare_source; options.map_path
// is not used): what that rescue could not read is unreadable for the clone too.
CloneJobOpening open_clone_job(const std::string& source, const std::string& image, const std::string& map = {},
                               const SourceOptions& options = {});

}  // namespace tarnvik::operations
