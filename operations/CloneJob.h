// Cloning a drive or image into an image file: the image and its map checked against the
// source, the source opened, the confirmation the user must give, and the clone, which resumes
// from the map when the same command is run again.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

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
    // written and the result is Denied. options.map_path is this job's map; the clone also stops
    // once cancel() was called.
    target::CloneResult run(safety::ConfirmationToken token, target::CloneOptions options = {});
    // Any thread: the clone stops at its next read, and a read blocked in the source is
    // interrupted where the platform can (the map keeps what was read; the clone resumes).
    void cancel();

private:
    std::string image_;
    std::string map_;
    std::unique_ptr<dal::IBlockSource> source_;
    std::unique_ptr<std::atomic<bool>> cancelled_ = std::make_unique<std::atomic<bool>>(false);
};

enum class CloneJobError {
    None,
    Refused,  // the image (or the map, when map_refused) is the source or lies on its drive: place says which
    CannotOpenSource,
    Rejected,  // the path of refused_output is one no file may be written at (a device node): rejection says why
};

struct CloneJobOpening {
    std::optional<CloneJob> job;  // set exactly when error is None
    CloneJobError error = CloneJobError::None;
    OutputPlace place = OutputPlace::OtherDrive;
    bool map_refused = false;    // the map or its digest file, rather than the image
    std::string refused_output;  // Refused and Rejected: the path refused
    std::string rejection;       // Rejected: the target path validation's reason
};

// The map a clone keeps when none is named: beside the image.
std::string default_map_path(const std::string& image);

// Checks the image, its map (map empty: the default) and the map's digest file against the
// source (check_output_file) before the source is opened, so that a refused output is refused
// without reading anything.
CloneJobOpening open_clone_job(const std::string& source, const std::string& image, const std::string& map = {});

}  // namespace tarnvik::operations
