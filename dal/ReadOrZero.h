// The read every copy (reconstruction, cloning) makes: any byte range, whatever its alignment,
// filled from the whole sectors that cover it, with unreadable sectors left as zeros.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dal/IBlockSource.h"

namespace tarnvik::dal {

// Fills out with the source's bytes at [offset, offset + out.size()). The covering sectors
// are read in one request; when it fails they are read again one sector at a time, so only
// the sectors that cannot be read become zeros (after 32 failed sectors in a row the rest of
// the request is given up as zeros). Bytes past the end of the source are zeros.
// scratch is reused between calls (it grows to the covering length when the range is not
// sector-aligned). Returns the number of bytes of out that could not be read because of a
// read error.
std::uint64_t read_or_zero(IBlockSource& source, std::uint64_t offset, std::span<std::uint8_t> out,
                           std::vector<std::uint8_t>& scratch);

// The logical sector size to align reads to; 512 when the geometry reports none.
std::uint32_t alignment_of(const IBlockSource& source);

}  // namespace tarnvik::dal
