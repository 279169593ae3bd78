#include "records/ReadFailure.h"

#include <algorithm>
#include <limits>

namespace tarnvik::dal {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t end_of(std::uint64_t offset, std::uint64_t length) {
    return offset > kMax - length ? kMax : offset + length;
}

}  // namespace

void add_read_failure(std::vector<ReadFailure>& failures, ReadFailure failure) {
    if (failure.length == 0) return;
    // The first area that ends at or after the new one's start: every area it may join follows.
    auto it = std::lower_bound(failures.begin(), failures.end(), failure.offset,
                               [&](const ReadFailure& f, std::uint64_t at) { return end_of(f.offset, f.length) < at; });
    std::uint64_t start = failure.offset, end = end_of(failure.offset, failure.length);
    auto last = it;
    while (last != failures.end() && last->offset <= end) {
        start = std::min(start, last->offset);
        end = std::max(end, end_of(last->offset, last->length));
        ++last;
    }
    if (it == last) {
        if (failures.size() < kMaxReadFailures) failures.insert(it, failure);
        return;
    }
    *it = {start, end - start};
    failures.erase(it + 1, last);
}

void remove_read_failure(std::vector<ReadFailure>& failures, std::uint64_t offset, std::uint64_t length) {
    if (length == 0 || failures.empty()) return;
    const std::uint64_t end = end_of(offset, length);
    // The first area that ends after the removed range starts.
    auto it = std::upper_bound(failures.begin(), failures.end(), offset,
                               [](std::uint64_t at, const ReadFailure& f) { return at < end_of(f.offset, f.length); });
    while (it != failures.end() && it->offset < end) {
        const std::uint64_t f_end = end_of(it->offset, it->length);
        const bool keeps_head = it->offset < offset, keeps_tail = f_end > end;
        if (keeps_head && keeps_tail) {
            if (failures.size() >= kMaxReadFailures) return;
            const ReadFailure tail{end, f_end - end};
            it->length = offset - it->offset;
            failures.insert(it + 1, tail);
            return;
        }
        if (keeps_head) {
            it->length = offset - it->offset;
            ++it;
        } else if (keeps_tail) {
            *it = {end, f_end - end};
            return;
        } else {
            it = failures.erase(it);
        }
    }
}

}  // namespace tarnvik::dal
