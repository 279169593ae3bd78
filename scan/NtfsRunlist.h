// Decoding of an NTFS runlist (mapping pairs) into runs, and runs into extents on the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/ScanEntry.h"

namespace tarnvik::scan {

struct NtfsRun {
    std::uint64_t lcn = 0;     // first logical cluster; 0 for sparse runs
    std::uint64_t length = 0;  // in clusters
    bool sparse = false;
};

class NtfsRunlist {
public:
    // Decodes the runlist in [data, data + size). Ends at a zero header, a header whose length
    // nibble is 0, a header whose length or offset field is wider than 8 bytes, or a field that
    // would run past the range. Each run costs at least two bytes, so the output is bounded by
    // the range.
    static std::vector<NtfsRun> decode(const std::uint8_t* data, std::size_t size);

    // Appends one extent per run (sparse runs as sparse extents of their byte length). Stops,
    // returning false, at the first run whose byte offset or length does not fit in 64 bits.
    static bool append_extents(const std::vector<NtfsRun>& runs, std::uint64_t cluster_size,
                               std::vector<Extent>& extents);
};

}  // namespace tarnvik::scan
