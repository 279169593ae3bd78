// The Linux output file, shared by open_output_file and the output directory: opened relative
// to a folder's descriptor (AT_FDCWD for a path) without following a final link.
#pragma once

#include <memory>

#include "os/DiskReadBack.h"
#include "os/IOutputFile.h"

namespace tarnvik::os::linux_os {

// name is a path relative to dir_fd (or absolute). Files created new (CreateNew) are locked
// (flock) for as long as they are open, so that a folder's cleanup can tell a temporary file
// another run is still writing from one an interrupted run left behind.
OutputOpenResult open_output_file_at(int dir_fd, const char* name, OutputMode mode);
// open_disk_read_back relative to dir_fd, without following a final link.
std::unique_ptr<DiskReadBack> open_disk_read_back_at(int dir_fd, const char* name);

}  // namespace tarnvik::os::linux_os
