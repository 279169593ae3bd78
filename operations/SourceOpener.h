// How the shared layer opens a drive or image for reading: the platform's open_raw_device unless
// a caller (a test, a program working on image files) hands in another opener.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "os/IRawDevice.h"
#include "records/IBlockSource.h"

namespace tarnvik::operations {

// The opened device for a path, or null when it cannot be opened.
using SourceOpener = std::function<std::unique_ptr<os::IRawDevice>(const std::string& path)>;

// Opens path with opener (none: os::open_raw_device); null when it cannot be opened.
std::unique_ptr<os::IRawDevice> open_with(const SourceOpener& opener, const std::string& path);
// The same as a block source, to be shared by every task that reads it: the drive is closed
// when the last of them lets go.
std::shared_ptr<dal::IBlockSource> open_shared_source(const SourceOpener& opener, const std::string& path);

}  // namespace tarnvik::operations
