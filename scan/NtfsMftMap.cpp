#include "scan/NtfsMftMap.h"

#include <algorithm>

namespace tarnvik::scan {

NtfsMftMap::NtfsMftMap(std::vector<Extent> extents, std::uint32_t record_size)
    : extents_(std::move(extents)), record_size_(record_size) {
    std::uint64_t total = 0;
    for (const Extent& e : extents_) {
        firsts_.push_back(total);
        const std::uint64_t n = e.length / record_size;
        total = n > UINT64_MAX - total ? UINT64_MAX : total + n;
    }
    total_ = total;
}

std::optional<std::uint64_t> NtfsMftMap::locate(std::uint64_t n) const {
    if (n >= total_) return std::nullopt;
    const auto it = std::upper_bound(firsts_.begin(), firsts_.end(), n);
    const std::size_t i = static_cast<std::size_t>(it - firsts_.begin()) - 1;
    // Extents of zero records share their start with the next; upper_bound picks the last.
    if (n - firsts_[i] >= records_in(i) || extents_[i].sparse) return std::nullopt;
    const std::uint64_t rel = (n - firsts_[i]) * record_size_;
    if (extents_[i].offset > UINT64_MAX - rel) return std::nullopt;
    return extents_[i].offset + rel;
}

}  // namespace tarnvik::scan
