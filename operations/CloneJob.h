// Cloning a drive or image into an image file: the image and its map checked against the
// source, the source opened, the confirmation the user must give, and the clone, which resumes
// from the map when the same command is run again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/RateEstimator.h"
#include "operations/ImageSource.h"
#include "operations/SameDriveGuard.h"
#include "operations/SourceOpener.h"
#include "output/CloneResult.h"
#include "output/Cloner.h"
#include "records/IBlockSource.h"
#include "safety/ConfirmationRequest.h"
#include "safety/ConfirmationToken.h"

namespace tarnvik::operations {

// The image's old contents are destroyed, so this word must be typed to clone.
inline constexpr const char* kClonePhrase = "ERASE";

// A clone's progress as both programs show it, at most every kCloneProgressInterval and at every
// change of phase: the phase and pass, how much of the phase is settled, its rate and time left.
struct CloneJobProgress {
    target::CloneProgressInfo info;
    // Copying to retrying: bytes read or found unreadable (nothing more to read there);
    // verifying: bytes read back.
    std::uint64_t settled = 0;
    RateEstimate rate;  // of settled within the phase; verifying starts a rate of its own
};
using CloneJobProgressCallback = std::function<void(const CloneJobProgress&)>;
inline constexpr std::int64_t kCloneProgressIntervalMs = 200;

// "Copying", "Trimming", "Scraping", "Retrying", "Verifying".
const char* clone_phase_name(target::ClonePhase phase);

class CloneJob {
public:
    // map empty: the image path + ".map".
    CloneJob(std::string image, std::string map, std::unique_ptr<dal::IBlockSource> source);

    const std::string& image() const { return image_; }
    const std::string& map() const { return map_; }
    // What the user confirms: the image, with kClonePhrase.
    safety::ConfirmationRequest confirmation_request() const;
    // On the caller's thread. Without a token issued from confirmation_request(), nothing is
    // written and the result is Denied. options.map_path is this job's map; progress, when set,
    // is called on this thread (options.progress is left to the caller, called after every read).
    // The clone also stops once cancel() was called.
    target::CloneResult run(safety::ConfirmationToken token, target::CloneOptions options = {},
                            const CloneJobProgressCallback& progress = {});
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
    BadSourceOptions,  // the sector size given, or the source image's own map, cannot be used: detail says why
    Rejected,  // the path of refused_output is one no file may be written at (a device node): rejection says why
};

struct CloneJobOpening {
    std::optional<CloneJob> job;  // set exactly when error is None
    CloneJobError error = CloneJobError::None;
    OutputPlace place = OutputPlace::OtherDrive;
    bool map_refused = false;    // the map or its digest file, rather than the image
    std::string refused_output;  // Refused and Rejected: the path refused
    std::string rejection;       // Rejected: the target path validation's reason
    std::string detail;          // BadSourceOptions: why, for people
    std::optional<ImageMapSummary> source_map;  // the map a source image is read with
};

// The map a clone keeps when none is named: beside the image.
std::string default_map_path(const std::string& image);

// Checks the image, its map (map empty: the default) and the map's digest file against the
// source (check_output_file) before the source is opened, so that a refused output is refused
// without reading anything. The source is opened with opener (none: os::open_raw_device); when it
// is an image it is read with its sector size and the map of its own rescue (see prepare_source;
// options.map_path names that map, empty: the map beside it): what that rescue could not read is
// unreadable for the clone too.
CloneJobOpening open_clone_job(const std::string& source, const std::string& image, const std::string& map = {},
                               const SourceOptions& options = {}, const SourceOpener& opener = {});

}  // namespace tarnvik::operations
