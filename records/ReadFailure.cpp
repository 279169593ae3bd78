#include "records/ReadFailure.h"

#include <algorithm>
#include <limits>

namespace tarnvik::dal {

void add_read_failure(std::vector<ReadFailure>& failures, ReadFailure failure) {
    if (failure.length == 0) return;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const auto end_of = [](const ReadFailure& f) { return f.offset > max - f.length ? max : f.offset + f.length; };
    // The first area that ends at or after the new one's start: every area it may join follows.
    auto it = std::lower_bound(failures.begin(), failures.end(), failure.offset,
                               [&](const ReadFailure& f, std::uint64_t at) { return end_of(f) < at; });
    std::uint64_t start = failure.offset, end = end_of(failure);
    auto last = it;
    while (last != failures.end() && last->offset <= end) {
        start = std::min(start, last->offset);
        end = std::max(end, end_of(*last));
        ++last;
    }
    if (it == last) {
        if (failures.size() < kMaxReadFailures) failures.insert(it, failure);
        return;
    }
    *it = {start, end - start};
    failures.erase(it + 1, last);
}

}  // namespace tarnvik::dal
