// The Linux output file, shared by open_output_file and the output directory: opened relative
// to a folder's descriptor (AT_FDCWD for a path) without following a final link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "os/DiskReadBack.h"
#include "os/IOutputFile.h"

namespace tarnvik::os::linux_os {

// pread until n bytes or the end of the file: the bytes read, or -1 on an error.
std::int64_t read_fully_at(int fd, std::uint64_t offset, std::uint8_t* bytes, std::size_t n);

// name is a path relative to dir_fd (or absolute). Files created new (CreateNew) are locked
// (flock) for as long as they are open, so that a folder's cleanup can tell a temporary file
// another run is still writing from one an interrupted run left behind.
OutputOpenResult open_output_file_at(int dir_fd, const char* name, OutputMode mode);
// open_disk_read_back relative to dir_fd, without following a final link.
std::unique_ptr<DiskReadBack> open_disk_read_back_at(int dir_fd, const char* name);

}  // namespace tarnvik::os::linux_os
