// Reading an open file at an offset on Windows, shared by the output files and the files an
// output folder opens for reading.
#pragma once

// windows.h first, on its own: the headers after it need its types.
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace tarnvik::os {

// ReadFile until n bytes or the end of the file: the bytes read, or -1 on an error.
std::int64_t read_handle_at(HANDLE handle, std::uint64_t offset, std::uint8_t* bytes, std::size_t n);

}  // namespace tarnvik::os
