#include "deep/CarvedRangeList.h"

#include <algorithm>
#include <limits>

namespace tarnvik::scan {

void CarvedRangeList::add(std::uint64_t start, std::uint64_t length) {
    if (length == 0) return;
    std::uint64_t end = length > std::numeric_limits<std::uint64_t>::max() - start
                            ? std::numeric_limits<std::uint64_t>::max()
                            : start + length;
    // Merge with a range that starts before and reaches start, then with every range that
    // starts inside [start, end].
    auto it = union_.upper_bound(start);
    if (it != union_.begin()) {
        auto prev = std::prev(it);
        if (prev->second >= start) {
            start = prev->first;
            end = std::max(end, prev->second);
            it = union_.erase(prev);
        }
    }
    while (it != union_.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = union_.erase(it);
    }
    union_.emplace(start, end);
}

bool CarvedRangeList::contains(std::uint64_t position) const {
    auto it = union_.upper_bound(position);
    if (it == union_.begin()) return false;
    --it;
    return position >= it->first && position < it->second;
}

}  // namespace tarnvik::scan
