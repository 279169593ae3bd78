// Where each MFT record lies on the source. The MFT is a stream like any other: its extents
// map its bytes in order, and record n is the record size bytes from byte n * record size of
// that stream. Runs need not hold whole records (512-byte clusters and 1024-byte records make
// odd runs common), so a record may be split over two or more extents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "scan/ScanEntry.h"

namespace tarnvik::scan {

class NtfsMftMap {
public:
    NtfsMftMap(std::vector<Extent> extents, std::uint32_t record_size);

    // Whole records the extents map.
    std::uint64_t record_count() const { return record_count_; }

    // The source ranges that hold record n, in order: one when the record lies inside one
    // extent, more when it spans several. False when no extent maps it or part of it lies in
    // a sparse extent.
    bool locate(std::uint64_t n, std::vector<Extent>& pieces) const;

    // The records from n on that lie whole and one after the other in the extent holding n's
    // first byte: how many (0 when n is split between extents or not mapped), where n starts
    // on the source (the largest offset when that is past 2^64 bytes), and whether the extent
    // is sparse (its records are then nowhere).
    struct Run {
        std::uint64_t records = 0;
        std::uint64_t offset = 0;
        bool sparse = false;
    };
    Run whole_records_from(std::uint64_t n) const;

private:
    // The extent holding byte pos of the MFT stream; pos must be below the mapped bytes.
    std::size_t extent_at(std::uint64_t pos) const;

    std::vector<Extent> extents_;        // none empty
    std::vector<std::uint64_t> starts_;  // byte of the MFT stream each extent starts with
    std::uint64_t record_count_ = 0;
    std::uint32_t record_size_ = 0;
};

}  // namespace tarnvik::scan
