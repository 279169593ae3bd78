// Copies every byte of a block source into an image file, hashing as it goes, then reads the
// image back and hashes it again. Passes the safety gate and the target path validation; every
// refusal is logged under the component "Cloner".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dal/records/DeviceGeometry.h"
#include "dal/IBlockSource.h"
#include "os/IOutputFile.h"
#include "safety/ConfirmationToken.h"
#include "target/CloneResult.h"
#include "os/Sha256.h"

namespace tarnvik::target {

enum class ClonePhase { Copying, Verifying };
using CloneProgress = std::function<void(ClonePhase phase, std::uint64_t done, std::uint64_t total)>;

class Cloner {
public:
    // geometry is the source's, copied by the caller before the clone starts.
    Cloner(std::string target_path, safety::ConfirmationToken token, const dal::DeviceGeometry& geometry);

    // Synchronous. progress, when set, is called after every chunk of the copy and of the
    // read-back.
    CloneResult clone(dal::IBlockSource& source, const CloneProgress& progress = {});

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

// Reads the whole source in order, 1 MiB at a time through one buffer (unreadable sectors as
// zeros), feeds every chunk to the hasher and, when out is set, writes it there. Stops at the
// first write that fails. Returns the bytes processed: the source's size unless a write failed.
std::uint64_t copy_and_hash(dal::IBlockSource& source, os::Sha256& hasher, os::IOutputFile* out,
                            const std::function<void(std::uint64_t done, std::uint64_t total)>& progress = {});

// Lower-case hex SHA-256 of the file's contents; "" when the file cannot be opened or read
// to its end, or no hasher is available. path is UTF-8.
std::string sha256_of_file(const std::string& path,
                           const std::function<void(std::uint64_t done)>& progress = {});

}  // namespace tarnvik::target
