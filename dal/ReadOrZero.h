// The read every copy (reconstruction, cloning, preview) makes: any byte range, whatever its
// alignment, filled from the whole sectors that cover it, with what cannot be read left as zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "records/IBlockSource.h"
#include "records/ReadFailure.h"

namespace tarnvik::dal {

// Fills out with the source's bytes at [offset, offset + out.size()). The covering sectors are
// read in one request; when it fails they are read again with the passes of RescuePasses at
// the scale of the request, so a bad area costs only its own sectors and every readable sector
// of the request is kept. scratch is reused between calls (it grows to the covering length).
// Returns the bytes of out that could not be read: those of sectors that failed, and those
// that lie past the end of the source; of the first counted bytes of out only, when set.
// stop, when set, is asked before every read of the rescue; once it answers true the sectors
// not read yet stay zeros (and count as not read).
std::uint64_t read_or_zero(IBlockSource& source, std::uint64_t offset, std::span<std::uint8_t> out,
                           std::vector<std::uint8_t>& scratch, std::size_t counted = SIZE_MAX,
                           const std::function<bool()>& stop = {});

// The same for the whole of out, and appends to lost where the bytes that could not be read lie
// (source offsets, in order, within out): for callers that must know which bytes are zeros
// rather than how many, such as a parser skipping the entries of unreadable sectors.
std::uint64_t read_or_zero(IBlockSource& source, std::uint64_t offset, std::span<std::uint8_t> out,
                           std::vector<std::uint8_t>& scratch, std::vector<ReadFailure>& lost);

struct ZeroFilledRead {
    std::uint64_t lost = 0;     // as read_or_zero returns it
    bool gone = false;          // a read found the source gone: out is not to be used
    std::uint32_t gone_error = 0;
    bool stopped = false;       // stop answered true: what was not read by then is zeros, and lost
    std::int64_t elapsed_us = 0;  // the time the first read took, for a ReadPacer
};

// read_or_zero for a job that may be stopped, or may lose its source: stop is asked between
// the reads of the rescue passes, and a read that fails because the source is gone ends them.
ZeroFilledRead read_or_zero_until(IBlockSource& source, std::uint64_t offset, std::span<std::uint8_t> out,
                                  std::vector<std::uint8_t>& scratch, std::size_t counted,
                                  const std::function<bool()>& stop);

// The logical sector size to align reads to; 512 when the geometry reports none.
std::uint32_t alignment_of(const IBlockSource& source);

}  // namespace tarnvik::dal
