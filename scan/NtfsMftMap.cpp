#include "scan/NtfsMftMap.h"

#include <algorithm>

namespace tarnvik::scan {

NtfsMftMap::NtfsMftMap(std::vector<Extent> extents, std::uint32_t record_size) : record_size_(record_size) {
    std::uint64_t total = 0;
    for (const Extent& e : extents) {
        // Past 2^64 bytes nothing can be read anyway; the rest of the list maps nothing.
        if (e.length == 0) continue;
        if (e.length > UINT64_MAX - total) break;
        extents_.push_back(e);
        starts_.push_back(total);
        total += e.length;
    }
    record_count_ = record_size == 0 ? 0 : total / record_size;
}

std::size_t NtfsMftMap::extent_at(std::uint64_t pos) const {
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
    return static_cast<std::size_t>(it - starts_.begin()) - 1;
}

bool NtfsMftMap::locate(std::uint64_t n, std::vector<Extent>& pieces) const {
    pieces.clear();
    if (n >= record_count_) return false;
    std::uint64_t pos = n * record_size_;  // below the mapped bytes, so no overflow
    std::uint64_t left = record_size_;
    for (std::size_t i = extent_at(pos); left > 0; ++i) {
        const Extent& e = extents_[i];
        const std::uint64_t within = pos - starts_[i];
        const std::uint64_t take = std::min(left, e.length - within);
        if (e.sparse || e.offset > UINT64_MAX - within || e.offset + within > UINT64_MAX - take) return false;
        // Extents that follow each other on the source make one piece.
        if (!pieces.empty() && pieces.back().offset + pieces.back().length == e.offset + within)
            pieces.back().length += take;
        else pieces.push_back(Extent{e.offset + within, take, false});
        pos += take;
        left -= take;
    }
    return true;
}

NtfsMftMap::Run NtfsMftMap::whole_records_from(std::uint64_t n) const {
    Run run;
    if (n >= record_count_) return run;
    const std::uint64_t pos = n * record_size_;
    const std::size_t i = extent_at(pos);
    const Extent& e = extents_[i];
    const std::uint64_t within = pos - starts_[i];
    run.records = std::min((e.length - within) / record_size_, record_count_ - n);
    run.sparse = e.sparse;
    if (run.sparse) return run;
    // Records that would lie past 2^64 bytes are past the end of any source.
    const bool fits = e.offset <= UINT64_MAX - within && e.offset + within <= UINT64_MAX - run.records * record_size_;
    run.offset = fits ? e.offset + within : UINT64_MAX;
    return run;
}

}  // namespace tarnvik::scan
