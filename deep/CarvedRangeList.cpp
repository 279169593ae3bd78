#include "deep/CarvedRangeList.h"

#include <algorithm>
#include <limits>

namespace tarnvik::scan {

void CarvedRangeList::add(std::uint64_t start, std::uint64_t length) {
    if (length == 0) return;
    std::uint64_t end = length > std::numeric_limits<std::uint64_t>::max() - start
                            ? std::numeric_limits<std::uint64_t>::max()
                            : start + length;
    // Files are carved mostly in the order of their starts: the range then goes at the end.
    if (union_.empty() || union_.back().end < start) {
        union_.push_back({start, end});
        return;
    }
    // The ranges it merges with: from the first that reaches start (the ends are in order too,
    // the ranges being disjoint) up to the last that starts inside [start, end].
    auto first = std::lower_bound(union_.begin(), union_.end(), start,
                                  [](const Range& r, std::uint64_t s) { return r.end < s; });
    auto last = first;
    for (; last != union_.end() && last->start <= end; ++last) {
        start = std::min(start, last->start);
        end = std::max(end, last->end);
    }
    if (first == last) {
        union_.insert(first, {start, end});
        return;
    }
    *first = {start, end};
    union_.erase(first + 1, last);
}

bool CarvedRangeList::contains(std::uint64_t position) const {
    auto it = std::upper_bound(union_.begin(), union_.end(), position,
                               [](std::uint64_t p, const Range& r) { return p < r.start; });
    if (it == union_.begin()) return false;
    --it;
    return position >= it->start && position < it->end;
}

}  // namespace tarnvik::scan
