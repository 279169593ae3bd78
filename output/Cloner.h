// Copies every byte of a block source that can be read into an image file, in the passes of
// RescuePasses (good data first, bad areas last), keeping beside it a map of what was read and
// a digest file with the SHA-256 of every 1 MiB block as it was read; then reads the image back
// from the disk and checks every block against its digest, whatever run read it. The map and
// the digest file record the source, and a resume with another source is refused. Passes the
// safety gate and the target path validation; every refusal is logged under the component
// "Cloner". The image is written under a temporary name (the image path + ".part") and renamed
// when every pass has run, so a file under the image's name is always a finished clone. The
// folders of the image and of the map are opened once, and the files made in them by name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dal/SourceIdentity.h"
#include "output/CloneResult.h"
#include "records/DeviceGeometry.h"
#include "records/IBlockSource.h"
#include "safety/ConfirmationToken.h"

namespace tarnvik::target {

enum class ClonePhase { Copying, Trimming, Scraping, Retrying, Verifying };

struct CloneProgressInfo {
    ClonePhase phase = ClonePhase::Copying;
    int pass = 1;                  // within the phase
    std::uint64_t total = 0;       // the source's size
    std::uint64_t rescued = 0;     // bytes read and written so far, earlier runs included
    std::uint64_t unreadable = 0;  // bytes tried and not read (yet)
    std::uint64_t verified = 0;    // Verifying: bytes read back so far
};
using CloneProgress = std::function<void(const CloneProgressInfo&)>;

struct CloneOptions {
    std::string map_path;        // empty: the image path + ".map"
    int retries = 1;             // passes over the bad sectors after the scrape
    std::function<bool()> stop;  // asked before every read; true interrupts the clone
    CloneProgress progress;      // after every read, and while verifying
    // What the map and the digest file record of the source; unset: found from the source.
    std::optional<dal::SourceIdentity> identity;
};

class Cloner {
public:
    // geometry is the source's, copied by the caller before the clone starts.
    Cloner(std::string target_path, safety::ConfirmationToken token, const dal::DeviceGeometry& geometry);

    // Synchronous. When the map exists and is one of this source, with its digest file beside it,
    // the clone resumes: the image (its ".part" while unfinished) is kept and only what the map
    // does not call rescued is read. A map of another size or source, a damaged map, a map
    // without its image or its digest file is refused, and nothing is written.
    CloneResult clone(dal::IBlockSource& source, const CloneOptions& options = {});

    const std::string& target_path() const { return target_path_; }
    const std::string& error() const { return error_; }

private:
    std::string target_path_;  // as given; the resolved path once validated
    safety::ConfirmationToken token_;
    dal::DeviceGeometry geometry_;
    bool admitted_ = false;
    bool validated_ = false;
    std::string error_;
    CloneCode error_code_ = CloneCode::Ok;  // why the constructor refused, when it did
};

// The name the image has until the clone has run every pass.
std::string partial_image_path(const std::string& image_path);
// The digest file kept beside a map (see digest_file_name).
std::string digest_file_path(const std::string& map_path);

// Lower-case hex SHA-256 of the file's contents; "" when the file cannot be opened or read
// to its end, or no hasher is available. path is UTF-8.
std::string sha256_of_file(const std::string& path, const std::function<void(std::uint64_t done)>& progress = {});

}  // namespace tarnvik::target
