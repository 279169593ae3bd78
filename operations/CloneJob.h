// Cloning a drive or image into an image file: the image checked against the source, the
// source opened, the confirmation the user must give, and the verified copy.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dal/IBlockSource.h"
#include "operations/SameDriveGuard.h"
#include "safety/ConfirmationRequest.h"
#include "safety/ConfirmationToken.h"
#include "target/CloneResult.h"
#include "target/Cloner.h"

namespace tarnvik::operations {

// The image's old contents are destroyed, so this word must be typed to clone.
inline constexpr const char* kClonePhrase = "ERASE";

class CloneJob {
public:
    CloneJob(std::string image, std::unique_ptr<dal::IBlockSource> source);

    const std::string& image() const { return image_; }
    // What the user confirms: the image, with kClonePhrase.
    safety::ConfirmationRequest confirmation_request() const;
    // On the caller's thread. Without a token issued from confirmation_request(), nothing is
    // written and the result is Denied.
    target::CloneResult run(safety::ConfirmationToken token, const target::CloneProgress& progress = {});

private:
    std::string image_;
    std::unique_ptr<dal::IBlockSource> source_;
};

enum class CloneJobError {
    None,
    Refused,  // the image is the source or lies on its drive: place says which
    CannotOpenSource,
};

struct CloneJobOpening {
    std::optional<CloneJob> job;  // set exactly when error is None
    CloneJobError error = CloneJobError::None;
    OutputPlace place = OutputPlace::OtherDrive;
};

// Checks the image against the source before the source is opened, so that a refused image
// is refused without reading anything.
CloneJobOpening open_clone_job(const std::string& source, const std::string& image);

}  // namespace tarnvik::operations
