// Reads of arbitrary byte ranges from a block source, in whole sectors.
#pragma once

#include <cstdint>
#include <vector>

#include "common/PageAlignedAllocator.h"
#include "records/IBlockSource.h"

namespace tarnvik::scan {

struct AlignedRead {
    // The usable bytes from the requested offset; may be fewer than asked. Page-aligned, so that
    // a drive opened for unbuffered reads can fill a piece of the sweep without a copy.
    PageAlignedBytes bytes;
    bool failed = false;           // the source reported an error (delivered bytes are still kept)
    std::uint32_t error_code = 0;  // that error's os_error
};

// One attempt: reads the sectors covering [offset, offset + length) and keeps the requested part.
// `out` is reused so that a caller reading block after block does not allocate each time.
void read_aligned(dal::IBlockSource& source, std::uint64_t offset, std::uint64_t length, std::uint32_t sector_size,
                  AlignedRead& out);
AlignedRead read_aligned(dal::IBlockSource& source, std::uint64_t offset, std::uint64_t length,
                         std::uint32_t sector_size);

// Up to retries + 1 attempts, back to back, while an attempt fails; the last attempt's bytes,
// flag and code are kept. A negative retry count reads nothing and returns an empty result.
void read_aligned_with_retries(dal::IBlockSource& source, std::uint64_t offset, std::uint64_t length,
                               std::uint32_t sector_size, std::int32_t retries, AlignedRead& out);
AlignedRead read_aligned_with_retries(dal::IBlockSource& source, std::uint64_t offset, std::uint64_t length,
                                      std::uint32_t sector_size, std::int32_t retries);

}  // namespace tarnvik::scan
