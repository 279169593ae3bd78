/*
 * Gathers the byte ranges that current volumes occupy and turns a filled pool of nodes into a
 * graded, depth-first list that is read out in batches. SourceClaims takes ranges in any order and
 * answers by binary search, so its finish() has to come before the questions. LostTree is filled
 * first, then its finish() repairs parent links, grades files against the claims and builds
 * order_; until then size() is 0 and entries() adds nothing. The traversal reaches every node only
 * because the repaired links all end at the root.
 */
#include "lost/LostTree.h"

#include <algorithm>

namespace tarnvik::lost {

void SourceClaims::add_read(std::uint64_t offset, std::uint64_t length) {
    // The end is exclusive and clamped to UINT64_MAX, since a wrapped sum would lie below its
    // begin and break the merging.
    if (length) read_.emplace_back(offset, offset + std::min(length, UINT64_MAX - offset));
}

void SourceClaims::add_in_use(std::uint64_t offset, std::uint64_t length) {
    if (length) in_use_.emplace_back(offset, offset + std::min(length, UINT64_MAX - offset));
}

void SourceClaims::merge(Ranges& ranges) {
    std::sort(ranges.begin(), ranges.end());
    Ranges merged;
    for (const auto& r : ranges) {
        // Touching ranges join too: [0,512) and [512,1024) become [0,1024). The result is sorted
        // and disjoint, so the ends ascend as well, which overlaps() needs for its search.
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else merged.push_back(r);
    }
    merged.shrink_to_fit();
    ranges.swap(merged);
}

void SourceClaims::finish() {
    merge(read_);
    // What a parse read is the volume's own too (its file table, its directories).
    in_use_.insert(in_use_.end(), read_.begin(), read_.end());
    merge(in_use_);
}

bool SourceClaims::overlaps(const Ranges& ranges, std::uint64_t begin, std::uint64_t end) {
    // The first range ending after begin.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), begin,
                               [](std::uint64_t b, const auto& r) { return b < r.second; });
    // Later ranges begin even further on, so this one decides. With [0,100) and [200,300), asking
    // for [100,200) finds the second, which begins at 200: no overlap.
    return it != ranges.end() && it->first < end;
}

bool SourceClaims::read_covers(std::uint64_t offset) const { return overlaps(read_, offset, offset + 1); }

bool SourceClaims::in_use(std::uint64_t offset, std::uint64_t length) const {
    return length && overlaps(in_use_, offset, offset + std::min(length, UINT64_MAX - offset));
}

void LostTree::set_name(LostNode& node, std::string_view name) {
    // The length field has 16 bits, so the cut counts bytes, not characters.
    name = name.substr(0, 0xFFFF);
    node.name = static_cast<std::uint32_t>(names.size());
    node.name_length = static_cast<std::uint16_t>(name.size());
    names.append(name);
}

std::uint32_t LostTree::add_made_up_folder(std::string_view name, std::uint32_t inode, std::uint8_t flags) {
    LostNode folder;
    set_name(folder, name);
    folder.flags = static_cast<std::uint8_t>(LostNode::kDirectory | LostNode::kMadeUp | flags);
    folder.inode = inode;
    // Appending to a deque keeps references to its elements valid; NtfsTreeBuilder::link holds one
    // to a node while a folder is added here.
    nodes.push_back(folder);
    return static_cast<std::uint32_t>(nodes.size() - 1);
}

std::uint32_t LostTree::add_extents(const std::vector<scan::Extent>& list) {
    const auto at = static_cast<std::uint32_t>(extents.size());
    extents.insert(extents.end(), list.begin(), list.end());
    return at;
}

void LostTree::finish(const SourceClaims& claims, std::uint64_t source_size) {
    const auto n = static_cast<std::uint32_t>(nodes.size());
    // Depth of every node by walking up to the root or to a node whose depth is known, each node
    // walked once. A walk that comes back to a node on its own way (a loop) is cut there: that
    // node hangs from the root. So is every node that would lie deeper than kMaxDepth.
    constexpr std::uint16_t kUnknown = 0xFFFF, kWalking = 0xFFFE;
    std::vector<std::uint16_t> depth(n, kUnknown);
    std::vector<std::uint32_t> way;
    for (std::uint32_t i = 0; i < n; ++i) {
        way.clear();
        std::uint32_t at = i;
        while (at != LostNode::kTop && depth[at] == kUnknown) {
            depth[at] = kWalking;
            way.push_back(at);
            const std::uint32_t up = nodes[at].parent;
            // A parent index outside the nodes also leads to the root. If 0 and 1 name each other
            // as parent, the walk from 0 cuts the link of 1, and 0 stays below it.
            if (up != LostNode::kTop && (up >= n || depth[up] == kWalking)) nodes[at].parent = LostNode::kTop;
            at = nodes[at].parent;
        }
        // Down the way again, from the node nearest the root.
        std::size_t d = at == LostNode::kTop ? 0 : std::size_t{depth[at]} + 1;
        for (auto it = way.rbegin(); it != way.rend(); ++it) {
            // Depths run from 0 to 4095. A node that would get 4096 restarts at 0, and those below
            // it count on from there.
            if (nodes[*it].parent == LostNode::kTop || d >= kMaxDepth) {
                nodes[*it].parent = LostNode::kTop;
                d = 0;
            }
            depth[*it] = static_cast<std::uint16_t>(d++);
        }
    }
    depth = {};

    for (auto& node : nodes) {
        if (node.flags & LostNode::kDirectory) {
            node.grade = static_cast<std::uint8_t>(scan::Recoverability::Unknown);
            continue;
        }
        // A file without extents, or with only sparse ones, keeps this grade.
        scan::Recoverability grade = scan::Recoverability::ClustersFree;
        for (std::uint32_t k = 0; k < node.extent_count; ++k) {
            const scan::Extent& e = extents[node.extents + k];
            if (e.sparse || e.length == 0) continue;
            // Subtracting avoids an overflowing sum, and the first test keeps the subtraction from
            // wrapping. Damaged ends the loop, while a reused extent does not, as a later one may
            // still lie beyond the source.
            if (e.offset >= source_size || e.length > source_size - e.offset) {
                grade = scan::Recoverability::Damaged;
                break;
            }
            if (claims.in_use(e.offset, e.length)) grade = scan::Recoverability::ClustersReused;
        }
        node.grade = static_cast<std::uint8_t>(grade);
    }

    // Children of every node (the root's at n), each list by name.
    std::vector<std::uint32_t> first(static_cast<std::size_t>(n) + 2, 0);
    const auto slot = [&](std::uint32_t parent) { return parent == LostNode::kTop ? n : parent; };
    // Counts go one slot up so that the running sums become list bounds. With node 0 at the root
    // and 1 and 2 below it, the sums are 0,2,2,2,3: node 0 owns [0,2), the root [2,3).
    for (const auto& node : nodes) ++first[slot(node.parent) + 1];
    for (std::size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
    std::vector<std::uint32_t> children(n);
    {
        std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
        for (std::uint32_t i = 0; i < n; ++i) children[fill[slot(nodes[i].parent)]++] = i;
    }
    for (std::size_t p = 0; p + 1 < first.size(); ++p)
        std::sort(children.begin() + first[p], children.begin() + first[p + 1], [&](std::uint32_t a, std::uint32_t b) {
            const bool da = nodes[a].flags & LostNode::kDirectory, db = nodes[b].flags & LostNode::kDirectory;
            if (da != db) return da;
            return name_of(nodes[a]) < name_of(nodes[b]);
        });
    order_.clear();
    order_.reserve(n);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{first[n], first[n + 1]}};
    while (!stack.empty()) {
        auto& [next, end] = stack.back();
        if (next == end) {
            stack.pop_back();
            continue;
        }
        // Advance before the push below, which may reallocate the stack and leave next dangling.
        const std::uint32_t node = children[next++];
        order_.push_back(node);
        if (first[node] != first[node + 1]) stack.emplace_back(first[node], first[node + 1]);
    }
}

std::string LostTree::path_of(std::uint32_t node) const {
    std::vector<std::uint32_t> up;
    for (std::uint32_t at = node; at != LostNode::kTop && up.size() <= kMaxDepth; at = nodes[at].parent)
        up.push_back(at);
    std::string path;
    for (auto it = up.rbegin(); it != up.rend(); ++it) {
        path += '/';
        path += name_of(nodes[*it]);
    }
    return path;
}

void LostTree::entries(std::size_t from, std::size_t count, int volume_index, std::vector<scan::ScanEntry>& out) const {
    // Limiting count first keeps a huge one from wrapping the sum. Of 10 nodes, from 8 with count
    // 5 gives two entries.
    const std::size_t end = std::min(order_.size(), from + std::min(count, order_.size()));
    for (std::size_t i = from; i < end; ++i) {
        const LostNode& n = nodes[order_[i]];
        scan::ScanEntry e;
        e.name = std::string(name_of(n));
        e.path = path_of(order_[i]);
        e.size = n.size;
        if (n.valid_size < n.size) e.valid_size = n.valid_size;
        e.deleted = true;
        e.directory = (n.flags & LostNode::kDirectory) != 0;
        e.recoverability = static_cast<scan::Recoverability>(n.grade);
        e.inode = n.inode;
        e.system_file = (n.flags & LostNode::kSystem) != 0;
        e.volume = volume_index;
        e.times.modified = FileTime::from_ticks(n.modified);
        if ((n.flags & LostNode::kLocalTime) && e.times.modified.known()) e.times.local = scan::FileTimes::Modified;
        e.extents.assign(extents.begin() + n.extents, extents.begin() + n.extents + n.extent_count);
        out.push_back(std::move(e));
    }
}

}  // namespace tarnvik::lost
