/*
 * Grades scan entries by the source bytes their extents occupy. Both graders turn an entry into
 * byte ranges through data_ranges. One merges those ranges and measures them against a set of
 * claimed ranges that lives for a single call and grows entry by entry, so the order of passes and
 * entries decides who counts as the first claimant. The other looks the ranges up in a list of
 * unreadable areas.
 */
#include "scan/ClusterClaims.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <vector>

namespace tarnvik::scan {
namespace {

struct Range {
    std::uint64_t start = 0, end = 0;  // [start, end)
};

// The bytes of the source an entry's data occupies, in file order, cut to its size and to the
// source.
std::vector<Range> data_ranges(const ScanEntry& e, std::uint64_t source_size) {
    std::vector<Range> out;
    std::uint64_t at = 0;
    for (const auto& x : e.extents) {
        if (at >= e.size) break;
        const std::uint64_t length = std::min(x.length, e.size - at);
        // Advances before the skip below because sparse and out-of-source extents still take up
        // file positions. With size 10000 and two extents of 8192, the second is cut to 1808.
        at += length;
        if (x.sparse || length == 0 || x.offset >= source_size) continue;
        out.push_back({x.offset, x.offset + std::min(length, source_size - x.offset)});
    }
    return out;
}

// Sorts and merges ranges; returns the bytes that lay in more than one of them.
std::uint64_t merge(std::vector<Range>& ranges) {
    // The result is the summed lengths before merging less those after: [0,8) and [4,12) give 16 -
    // 12 = 4. A byte named three times counts twice.
    std::uint64_t total = 0;
    for (const auto& r : ranges) total += r.end - r.start;
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    std::size_t kept = 0;
    for (const auto& r : ranges) {
        // Compacting in place is sound because kept never passes the element being read.
        if (kept > 0 && r.start <= ranges[kept - 1].end) ranges[kept - 1].end = std::max(ranges[kept - 1].end, r.end);
        else ranges[kept++] = r;
    }
    ranges.resize(kept);
    std::uint64_t merged = 0;
    for (const auto& r : ranges) merged += r.end - r.start;
    return total - merged;
}

// Disjoint ranges of the source claimed so far, merged where they touch: start -> end.
class Claims {
public:
    // Of [start, end), the bytes already claimed.
    std::uint64_t overlap(const Range& r) const {
        std::uint64_t n = 0;
        // Steps back one range, since the one starting at or before r.start may reach into r.
        auto it = claimed_.upper_bound(r.start);
        if (it != claimed_.begin()) --it;
        for (; it != claimed_.end() && it->first < r.end; ++it)
            if (it->second > r.start) n += std::min(it->second, r.end) - std::max(it->first, r.start);
        return n;
    }
    void add(Range r) {
        // Absorbs every claimed range that overlaps or touches r, so adding [4,8) to [0,4) and
        // [8,12) leaves only [0,12). This keeps the ranges disjoint, and overlap counts no byte
        // twice.
        auto it = claimed_.upper_bound(r.start);
        if (it != claimed_.begin() && std::prev(it)->second >= r.start) --it;
        while (it != claimed_.end() && it->first <= r.end) {
            r.start = std::min(r.start, it->first);
            r.end = std::max(r.end, it->second);
            it = claimed_.erase(it);
        }
        claimed_.emplace(r.start, r.end);
    }

private:
    std::map<std::uint64_t, std::uint64_t> claimed_;
};

enum class Pass { LiveFiles, SystemFiles, DeletedFiles };

bool in_pass(const ScanEntry& e, Pass pass) {
    if (e.directory || e.extents.empty()) return false;
    switch (pass) {
    case Pass::LiveFiles: return !e.deleted && !e.system_file;
    case Pass::SystemFiles: return !e.deleted && e.system_file;
    case Pass::DeletedFiles: return e.deleted;
    }
    return false;
}

}  // namespace

void grade_shared_clusters(ScanResults& results, std::uint64_t source_size, bool inode_names_file) {
    Claims claims;
    std::unordered_set<std::uint32_t> live_inodes;
    for (const Pass pass : {Pass::LiveFiles, Pass::SystemFiles, Pass::DeletedFiles}) {
        for (auto& e : results.entries) {
            if (!in_pass(e, pass)) continue;
            auto ranges = data_ranges(e, source_size);
            // Merging first keeps an entry's own repeats out of the count against others.
            const std::uint64_t self = merge(ranges);
            std::uint64_t others = 0;
            for (const auto& r : ranges) others += claims.overlap(r);
            for (const auto& r : ranges) claims.add(r);
            e.repeated_bytes = self + others;
            // The inode is recorded even when nothing overlaps; otherwise the first link would go
            // unnoticed and the second would be graded CrossLinked.
            const bool link = inode_names_file && pass == Pass::LiveFiles && !live_inodes.insert(e.inode).second;
            if (self > 0) e.recoverability = Recoverability::Damaged;
            else if (pass == Pass::LiveFiles && others > 0 && !link && e.recoverability == Recoverability::NotDeleted)
                e.recoverability = Recoverability::CrossLinked;
        }
    }
}

void grade_unreadable_data(ScanResults& results, std::uint64_t source_size,
                           const std::vector<dal::ReadFailure>& areas) {
    if (areas.empty()) return;
    // The binary search needs area ends in ascending order. Ends are exclusive: an area [0,512)
    // does not touch a range starting at 512.
    const auto touches = [&areas](const Range& r) {
        // The first area that ends after r starts.
        const auto it = std::upper_bound(areas.begin(), areas.end(), r.start, [](std::uint64_t at, const dal::ReadFailure& a) {
            return at < a.offset + a.length;
        });
        return it != areas.end() && it->offset < r.end;
    };
    for (auto& e : results.entries) {
        if (e.directory || e.extents.empty()) continue;
        if (e.recoverability != Recoverability::NotDeleted && e.recoverability != Recoverability::ClustersFree &&
            e.recoverability != Recoverability::CrossLinked)
            continue;
        const auto ranges = data_ranges(e, source_size);
        if (std::any_of(ranges.begin(), ranges.end(), touches)) e.recoverability = Recoverability::Damaged;
    }
}

}  // namespace tarnvik::scan
