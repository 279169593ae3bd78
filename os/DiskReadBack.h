// Reading a file that was just written back from the storage device, not from the page cache,
// so that what is read is what the medium holds: the verification of an image. Implemented per
// platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarnvik::os {

class DiskReadBack {
public:
    virtual ~DiskReadBack() = default;
    // Reads up to n bytes at offset (a multiple of 4096) into bytes; the count read, fewer only at
    // the end of the file, or -1 on a read error.
    virtual std::int64_t read_at(std::uint64_t offset, std::uint8_t* bytes, std::size_t n) = 0;
};

// What is to be read must have been synced (IOutputFile::sync or write_back) before the open:
// the file's cached pages are dropped then, and each range read is dropped again behind the
// reader. Null when it cannot be opened. path is UTF-8.
std::unique_ptr<DiskReadBack> open_disk_read_back(const std::string& path);

}  // namespace tarnvik::os
