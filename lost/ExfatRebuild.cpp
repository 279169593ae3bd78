// exFAT volumes from their entry sets alone. A set lies in one of its folder's clusters, and a
// folder's set names the folder's first cluster and its length: with the volume's geometry (where
// cluster 2 lies and the cluster size, from an exFAT boot sector found at the volume's place, of
// any age, else voted from the folders' sets and the sets found where they point) every set gets
// the folder whose clusters hold it. Sets whose folder's own set is gone hang from a folder made
// up for the first cluster they lie in.
#include <algorithm>
#include <map>
#include <tuple>

#include "deep/AlignedRead.h"
#include "lost/ClusterGeometry.h"
#include "lost/FatChainReader.h"
#include "lost/LostLayouts.h"
#include "lost/VolumeRebuild.h"

namespace tarnvik::lost {
namespace {

using ExfatGeometry = ClusterGeometry;

// How many folders' sets point to a cluster of g where a set was found: a geometry that places
// folders where their contents are.
std::size_t score(const ExfatGeometry& g, const SweepFindings& findings, const std::vector<std::uint32_t>& sets,
                  const std::vector<std::uint64_t>& offsets) {
    std::size_t hits = 0;
    for (const std::uint32_t i : sets) {
        const auto& s = findings.exfat_sets[i];
        if (!(s.flags & ExfatSetFinding::kDirectory) || s.first_cluster < 2 || !g.holds(s.offset)) continue;
        const std::uint64_t child = g.offset_of(s.first_cluster);
        if (std::binary_search(offsets.begin(), offsets.end(), child)) ++hits;
    }
    return hits;
}

// Without a boot sector: the geometry most folders agree on. A folder's first set lies at its
// first cluster's start, which with cluster size cs is heap + (cluster - 2) x cs; each folder set
// and each set at a sector's start vote for the heap that would make the one the other's child.
std::optional<ExfatGeometry> voted_geometry(const SweepFindings& findings, const std::vector<std::uint32_t>& sets,
                                            const RebuildHints& hints) {
    constexpr std::size_t kFolders = 64, kStarts = 1024;
    std::vector<const ExfatSetFinding*> folders, starts;
    for (const std::uint32_t i : sets) {
        const auto& s = findings.exfat_sets[i];
        if ((s.flags & ExfatSetFinding::kDirectory) && s.first_cluster >= 2 && folders.size() < kFolders)
            folders.push_back(&s);
        if (s.offset % 512 == 0 && starts.size() < kStarts) starts.push_back(&s);
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> votes;  // (cluster size, heap)
    for (std::uint64_t cs = 512; cs <= (32u << 20); cs <<= 1)
        for (const auto* folder : folders)
            for (const auto* start : starts) {
                const std::uint64_t before = (std::uint64_t{folder->first_cluster} - 2) * cs;
                if (start != folder && before <= start->offset) votes.emplace_back(cs, start->offset - before);
            }
    std::sort(votes.begin(), votes.end());
    std::optional<ExfatGeometry> best;
    std::size_t most = 1;  // one folder alone proves nothing
    for (std::size_t i = 0; i < votes.size();) {
        std::size_t j = i;
        while (j < votes.size() && votes[j] == votes[i]) ++j;
        if (j - i > most) {
            most = j - i;
            best = ExfatGeometry{};
            best->file_system = "exFAT";
            best->cluster_size = votes[i].first;
            best->heap = votes[i].second;
        }
        i = j;
    }
    if (best) {
        // The volume began at the last start the source still shows before its heap.
        for (const std::uint64_t s : hints.starts)
            if (s <= best->heap && s > best->start) best->start = s;
    }
    return best;
}

class ExfatTreeBuilder {
public:
    ExfatTreeBuilder(const SweepFindings& findings, const ExfatGeometry& g, dal::IBlockSource& source, LostTree& tree)
        : findings_(findings), g_(g), source_(source), tree_(tree) {
        if (g.fat_length) fat_.emplace(source, g.fat_offset, g.fat_length, 32);
    }

    void build(const std::vector<std::uint32_t>& sets) {
        for (const std::uint32_t i : sets) add_node(findings_.exfat_sets[i]);
        std::sort(owned_.begin(), owned_.end());
        for (std::size_t k = 0; k < sets.size(); ++k) link(k, findings_.exfat_sets[sets[k]]);
    }

private:
    struct Owned {
        std::uint64_t first = 0, count = 0;  // clusters
        std::uint32_t node = 0;
        bool operator<(const Owned& o) const { return first < o.first; }
    };

    // The clusters of a stream: consecutive ones when the set says so, its FAT chain when the
    // FAT still holds it whole, else assumed consecutive.
    std::vector<scan::Extent> clusters_of(const ExfatSetFinding& s, std::uint64_t length, bool& guessed,
                                          std::vector<std::pair<std::uint64_t, std::uint64_t>>& runs) {
        guessed = false;
        std::vector<scan::Extent> out;
        if (s.first_cluster < 2 || length == 0) return out;
        const std::uint64_t n = (length + g_.cluster_size - 1) / g_.cluster_size;
        std::optional<std::vector<std::uint32_t>> chain;
        if (!(s.flags & ExfatSetFinding::kNoFatChain) && fat_) chain = fat_->whole_chain(s.first_cluster, n);
        if (chain) {
            for (std::size_t i = 0; i < chain->size();) {
                std::size_t j = i + 1;
                while (j < chain->size() && (*chain)[j] == (*chain)[j - 1] + 1) ++j;
                runs.emplace_back((*chain)[i], j - i);
                i = j;
            }
        } else {
            guessed = !(s.flags & ExfatSetFinding::kNoFatChain);
            runs.emplace_back(s.first_cluster, n);
        }
        for (const auto& [first, count] : runs) out.push_back({g_.offset_of(first), count * g_.cluster_size, false});
        return out;
    }

    void add_node(const ExfatSetFinding& s) {
        LostNode node;
        node.inode = s.first_cluster;
        node.size = s.data_length;
        node.valid_size = s.valid_data_length;
        node.modified = s.modified;
        if (s.flags & ExfatSetFinding::kLocalTime) node.flags |= LostNode::kLocalTime;
        // A set whose name is unusable keeps its place under a name made of its first cluster.
        const auto name = findings_.pools.name(s.name, s.name_length);
        if (!name.empty()) tree_.set_name(node, name);
        else if (s.flags & ExfatSetFinding::kDirectory) {
            tree_.set_name(node, "Folder " + std::to_string(s.first_cluster));
            node.flags |= LostNode::kMadeUp;
        } else tree_.set_name(node, "Unnamed-" + std::to_string(s.first_cluster));
        if (!(s.flags & ExfatSetFinding::kInUse)) node.flags |= LostNode::kDeleted;
        const auto index = static_cast<std::uint32_t>(tree_.nodes.size());
        bool guessed = false;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
        if (s.flags & ExfatSetFinding::kDirectory) {
            node.flags |= LostNode::kDirectory;
            node.size = 0;
            // A folder holds at least its first cluster.
            clusters_of(s, std::max<std::uint64_t>(s.data_length, 1), guessed, runs);
            for (const auto& [first, count] : runs) owned_.push_back({first, count, index});
        } else {
            const auto extents = clusters_of(s, s.data_length, guessed, runs);
            node.extents = tree_.add_extents(extents);
            node.extent_count = static_cast<std::uint32_t>(extents.size());
            if (guessed) node.flags |= LostNode::kGuessed;
        }
        tree_.nodes.push_back(node);
    }

    void link(std::size_t k, const ExfatSetFinding& s) {
        const std::uint64_t cluster = g_.cluster_of(s.offset);
        if (cluster == g_.root_cluster) return;
        auto it = std::upper_bound(owned_.begin(), owned_.end(), Owned{cluster, 0, 0});
        if (it != owned_.begin()) {
            --it;
            if (cluster < it->first + it->count && it->node != k) {
                tree_.nodes[k].parent = it->node;
                return;
            }
        }
        tree_.nodes[k].parent = made_up(cluster);
    }

    // Whether a folder's entries fill the cluster to its end, so that they may go on in the next:
    // a folder's unused entries are zeros, and the first of them ends it.
    bool full(std::uint64_t cluster) {
        const std::uint64_t last = g_.offset_of(cluster) + g_.cluster_size - 32;
        scan::read_aligned(source_, last, 32, source_.geometry().logical_sector_size, tail_);
        return !tail_.failed && tail_.bytes.size() == 32 && tail_.bytes[0] != 0;
    }

    // One made-up folder for the clusters of a folder whose own set is gone: a cluster and the
    // next one belong to one folder when the first is full.
    std::uint32_t made_up(std::uint64_t cluster) {
        if (last_made_up_ != LostNode::kTop &&
            (cluster == last_cluster_ || (cluster == last_cluster_ + 1 && full(last_cluster_)))) {
            last_cluster_ = cluster;
            return last_made_up_;
        }
        last_made_up_ = tree_.add_made_up_folder("Folder " + std::to_string(cluster),
                                                 static_cast<std::uint32_t>(cluster));
        last_cluster_ = cluster;
        return last_made_up_;
    }

    const SweepFindings& findings_;
    const ExfatGeometry g_;
    dal::IBlockSource& source_;
    LostTree& tree_;
    std::optional<FatChainReader> fat_;
    scan::AlignedRead tail_;
    std::vector<Owned> owned_;
    std::uint32_t last_made_up_ = LostNode::kTop;
    std::uint64_t last_cluster_ = 0;
};

}  // namespace

std::vector<LostTree> rebuild_exfat(const SweepFindings& findings, const RebuildHints& hints,
                                    const SourceClaims& claims, dal::IBlockSource& source) {
    std::vector<std::uint32_t> sets;
    std::vector<std::uint64_t> offsets;
    for (std::size_t i = 0; i < findings.exfat_sets.size(); ++i) {
        const auto& s = findings.exfat_sets[i];
        if (claims.read_covers(s.offset)) continue;
        sets.push_back(static_cast<std::uint32_t>(i));
        offsets.push_back(s.offset);
    }
    if (sets.empty()) return {};

    // Each set goes to the geometry that holds it and places the most folders where their
    // contents are; what none holds, to the geometry the sets themselves vote for.
    auto candidates = cluster_geometries(findings, VolumeKind::Exfat);
    std::vector<std::size_t> scores;
    for (const auto& g : candidates) scores.push_back(score(g, findings, sets, offsets));
    std::map<std::size_t, std::vector<std::uint32_t>> by_geometry;
    std::vector<std::uint32_t> unplaced;
    for (const std::uint32_t i : sets) {
        std::size_t best = candidates.size();
        for (std::size_t c = 0; c < candidates.size(); ++c)
            if (candidates[c].holds(findings.exfat_sets[i].offset) &&
                (best == candidates.size() || scores[c] > scores[best]))
                best = c;
        if (best == candidates.size()) unplaced.push_back(i);
        else by_geometry[best].push_back(i);
    }
    if (!unplaced.empty())
        if (auto voted = voted_geometry(findings, unplaced, hints)) {
            find_table(*voted, findings, source);
            candidates.push_back(*voted);
            auto& placed = by_geometry[candidates.size() - 1];
            for (const std::uint32_t i : unplaced)
                if (voted->holds(findings.exfat_sets[i].offset)) placed.push_back(i);
        }

    std::vector<LostTree> out;
    for (const auto& [c, members] : by_geometry) {
        LostTree tree;
        tree.file_system = "exFAT";
        tree.start = candidates[c].start;
        tree.found_by = FoundBy::EntrySets;
        ExfatTreeBuilder(findings, candidates[c], source, tree).build(members);
        tree.finish(claims, source.geometry().size_bytes);
        out.push_back(std::move(tree));
    }
    return out;
}

}  // namespace tarnvik::lost
