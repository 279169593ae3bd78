/*
 * Keeps a list of failed byte ranges sorted by offset, with a gap between neighbours. Adding
 * relies on that order for its binary search, and removing stops at the first area past the read,
 * so both need a list already in that form.
 */
#include "records/ReadFailure.h"

#include <algorithm>
#include <limits>

namespace tarnvik::dal {
namespace {

constexpr std::uint64_t kMaxEnd = std::numeric_limits<std::uint64_t>::max();

// Stops at the largest 64-bit value instead of wrapping to a small one.
std::uint64_t end_of(const ReadFailure& f) { return f.offset > kMaxEnd - f.length ? kMaxEnd : f.offset + f.length; }

}  // namespace

void add_read_failure(std::vector<ReadFailure>& failures, ReadFailure failure) {
    if (failure.length == 0) return;
    // The first area that ends at or after the new one's start: every area it may join follows.
    auto it = std::lower_bound(failures.begin(), failures.end(), failure.offset,
                               [&](const ReadFailure& f, std::uint64_t at) { return end_of(f) < at; });
    // Touching counts as joining: with 0-10 and 20-30 listed, adding 10-20 takes in both and
    // leaves one area, 0-30.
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

void remove_read_area(std::vector<ReadFailure>& failures, ReadFailure read) {
    if (read.length == 0) return;
    const std::uint64_t from = read.offset, to = end_of(read);
    for (std::size_t i = 0; i < failures.size(); ++i) {
        ReadFailure& f = failures[i];
        const std::uint64_t start = f.offset, end = end_of(f);
        if (end <= from) continue;
        if (start >= to) break;
        const bool head = start < from, tail = end > to;
        if (head && tail) {
            if (failures.size() >= kMaxReadFailures) continue;
            f.length = from - start;
            failures.insert(failures.begin() + static_cast<std::ptrdiff_t>(i) + 1, {to, end - to});
            return;
        }
        // After an erase the next area moves into slot i, so i steps back; from 0 it wraps, and
        // the loop's increment brings it to 0 again.
        if (head) f.length = from - start;
        else if (tail) f = {to, end - to};
        else failures.erase(failures.begin() + static_cast<std::ptrdiff_t>(i--));
    }
}

}  // namespace tarnvik::dal
