// Where each MFT record lies on the source: the MFT's own extents, each holding
// length / record size records, in order.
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

    std::size_t extent_count() const { return extents_.size(); }
    const Extent& extent(std::size_t i) const { return extents_[i]; }
    std::uint64_t first_record(std::size_t i) const { return firsts_[i]; }
    std::uint64_t records_in(std::size_t i) const { return extents_[i].length / record_size_; }

    // Byte offset of record n; nothing when no extent holds it or it lies in a sparse run.
    std::optional<std::uint64_t> locate(std::uint64_t n) const;

private:
    std::vector<Extent> extents_;
    std::vector<std::uint64_t> firsts_;
    std::uint64_t total_ = 0;
    std::uint32_t record_size_ = 0;
};

}  // namespace tarnvik::scan
