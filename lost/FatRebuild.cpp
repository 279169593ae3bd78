// FAT volumes from their directory clusters alone. Every directory but the root starts with "."
// (its own first cluster) and ".." (its parent's, 0 for the root), so each such first sector pins
// one cluster to one place on the source; two of them give the cluster size and where cluster 2
// lies, and a boot sector found there (of this volume or of one formatted over it) gives them
// too. A directory's other clusters follow its first while they hold directory entries, unless
// a FAT of the volume still chains them; its entries name its files and its subdirectories,
// whose first sectors were found, so the tree ties itself together. A directory whose own entry
// is gone (the root's children, after a format) gets a made-up name.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "common/ByteReader.h"
#include "deep/AlignedRead.h"
#include "lost/ClusterGeometry.h"
#include "lost/FatChainReader.h"
#include "lost/VolumeRebuild.h"
#include "scan/FatDirEntryLayout.h"
#include "scan/FatLongNameRun.h"
#include "scan/FileTimes.h"

namespace tarnvik::lost {
namespace {

namespace dir = scan::fat_dir;

constexpr std::size_t kMaxDirectoryClusters = 65'536;
constexpr std::uint64_t kMaxClusterSize = 64 * 1024;

std::uint32_t first_cluster_of(const std::uint8_t* slot) {
    const common::ByteReader entry(slot, dir::size);
    return (std::uint32_t{entry.le16(dir::first_cluster_high)} << 16) | entry.le16(dir::first_cluster_low);
}

bool places(const ClusterGeometry& g, const FatDirectoryStart& a) {
    return a.cluster >= 2 && g.holds(a.offset) && a.offset == g.offset_of(a.cluster);
}

// Geometries that two or more directory starts agree on, for volumes no boot sector describes.
std::vector<ClusterGeometry> voted_geometries(const std::vector<const FatDirectoryStart*>& starts) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> votes;  // (cluster size, heap)
    for (std::uint64_t cs = 512; cs <= kMaxClusterSize; cs <<= 1)
        for (const auto* a : starts) {
            const std::uint64_t before = (std::uint64_t{a->cluster} - 2) * cs;
            if (before <= a->offset) votes.emplace_back(cs, a->offset - before);
        }
    std::sort(votes.begin(), votes.end());
    std::vector<std::pair<std::size_t, ClusterGeometry>> counted;
    for (std::size_t i = 0; i < votes.size();) {
        std::size_t j = i;
        while (j < votes.size() && votes[j] == votes[i]) ++j;
        if (j - i >= 2) {
            ClusterGeometry g;
            g.file_system = "FAT";
            g.cluster_size = votes[i].first;
            g.heap = votes[i].second;
            counted.emplace_back(j - i, g);
        }
        i = j;
    }
    std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<ClusterGeometry> out;
    for (auto& [n, g] : counted) out.push_back(g);
    return out;
}

class FatTreeBuilder {
public:
    FatTreeBuilder(const SweepFindings& findings, const ClusterGeometry& g, const SourceClaims& claims,
                   dal::IBlockSource& source, LostTree& tree)
        : findings_(findings), g_(g), claims_(claims), source_(source), tree_(tree) {
        if (g.fat_length) fat_.emplace(source, g.fat_offset, g.fat_length, g.fat_bits);
    }

    void build(const std::vector<const FatDirectoryStart*>& starts) {
        for (const auto* a : starts)
            if (anchors_.emplace(a->cluster, Anchor{a, static_cast<std::uint32_t>(tree_.nodes.size())}).second)
                add_directory_node(a->cluster);
        walk_root();
        for (const auto& [cluster, anchor] : anchors_) walk(anchor);
        for (auto& [cluster, anchor] : anchors_)
            if (!anchor.named) place_unnamed(anchor);
        walk_fragments();
    }

private:
    struct Anchor {
        const FatDirectoryStart* start = nullptr;
        std::uint32_t node = 0;
        bool named = false;
        bool named_live = false;
    };

    void add_directory_node(std::uint32_t cluster) {
        LostNode node;
        node.flags = LostNode::kDirectory;
        node.inode = cluster;
        tree_.nodes.push_back(node);
    }

    bool is_directory_sector(std::uint64_t offset) const {
        const auto& s = findings_.fat_directory_sectors;
        const auto it = std::lower_bound(s.begin(), s.end(), offset);
        return it != s.end() && *it == offset;
    }

    // The clusters of a directory from its first: its FAT chain when a FAT still holds one whose
    // every cluster starts with directory entries, else the clusters after the first while each
    // starts with entries and is no other directory's first.
    std::vector<std::uint32_t> directory_clusters(std::uint32_t first) {
        std::vector<std::uint32_t> out{first};
        if (fat_) {
            std::optional<std::vector<std::uint32_t>> chain;
            for (std::uint64_t n = 1; n <= 64 && !chain; ++n) chain = fat_->whole_chain(first, n);
            if (chain && std::all_of(chain->begin() + 1, chain->end(),
                                     [&](std::uint32_t c) { return is_directory_sector(g_.offset_of(c)); }))
                return *chain;
        }
        for (std::uint64_t c = std::uint64_t{first} + 1; out.size() < kMaxDirectoryClusters; ++c) {
            const std::uint64_t at = g_.offset_of(c);
            if (!g_.holds(at) || !is_directory_sector(at) || anchors_.count(static_cast<std::uint32_t>(c)) ||
                claims_.read_covers(at) || walked_.count(static_cast<std::uint32_t>(c)))
                break;
            out.push_back(static_cast<std::uint32_t>(c));
        }
        return out;
    }

    // A file's data: its chain when a FAT still holds it whole, else the clusters from its first.
    void add_file_extents(LostNode& node, std::uint32_t first, std::uint64_t size) {
        if (first < 2 || size == 0) return;
        const std::uint64_t n = (size + g_.cluster_size - 1) / g_.cluster_size;
        std::vector<scan::Extent> extents;
        std::optional<std::vector<std::uint32_t>> chain;
        if (fat_) chain = fat_->whole_chain(first, n);
        if (chain) {
            for (std::size_t i = 0; i < chain->size();) {
                std::size_t j = i + 1;
                while (j < chain->size() && (*chain)[j] == (*chain)[j - 1] + 1) ++j;
                extents.push_back({g_.offset_of((*chain)[i]), (j - i) * g_.cluster_size, false});
                i = j;
            }
        } else {
            extents.push_back({g_.offset_of(first), n * g_.cluster_size, false});
            node.flags |= LostNode::kGuessed;
        }
        node.extents = tree_.add_extents(extents);
        node.extent_count = static_cast<std::uint32_t>(extents.size());
    }

    // The entries of one directory's clusters as children of node; true when the end mark ended
    // it (or a cluster did not read), false when its last cluster is full: it goes on elsewhere.
    bool read_entries(const std::vector<std::uint32_t>& clusters, std::uint32_t node, std::uint32_t own_cluster) {
        scan::FatLongNameRun run;
        for (const std::uint32_t c : clusters) {
            walked_.insert(c);
            scan::read_aligned(source_, g_.offset_of(c), g_.cluster_size, source_.geometry().logical_sector_size,
                               read_);
            if (read_.failed || read_.bytes.size() < g_.cluster_size) return true;
            for (std::size_t off = 0; off + dir::size <= read_.bytes.size(); off += dir::size) {
                const std::uint8_t* slot = &read_.bytes[off];
                if (slot[dir::name] == dir::end_of_directory) return true;
                if ((slot[dir::attributes] & dir::attr_mask) == dir::attr_long_name) {
                    run.add(slot);
                    continue;
                }
                if ((slot[dir::attributes] & dir::attr_volume_id) || slot[dir::name] == dir::dot) {
                    run.clear();
                    continue;
                }
                auto names = run.names_for(slot);
                run.clear();
                add_entry(slot, names.name, node, own_cluster);
            }
        }
        return false;
    }

    void add_entry(const std::uint8_t* slot, const std::string& name, std::uint32_t parent, std::uint32_t own_cluster) {
        const bool deleted = slot[dir::name] == dir::deleted;
        const bool directory = (slot[dir::attributes] & dir::attr_directory) != 0;
        const std::uint32_t first = first_cluster_of(slot);
        if (directory) {
            const auto it = anchors_.find(first);
            // The subdirectory's first sector was found and names this directory as its parent:
            // the entry names it (a live entry before a deleted one).
            if (it != anchors_.end() && it->second.start->parent == own_cluster && it->second.node != parent &&
                (!it->second.named || (!deleted && !it->second.named_live))) {
                LostNode& child = tree_.nodes[it->second.node];
                tree_.set_name(child, name);
                child.parent = parent;
                child.flags = static_cast<std::uint8_t>((child.flags & ~LostNode::kMadeUp) |
                                                        (deleted ? LostNode::kDeleted : 0) | LostNode::kLocalTime);
                child.modified = scan::fat_entry_times(slot).modified.ticks();
                it->second.named = true;
                it->second.named_live = !deleted;
                return;
            }
            if (it != anchors_.end()) return;  // named already by another entry
        }
        LostNode node;
        tree_.set_name(node, name);
        node.parent = parent;
        node.inode = first;
        node.size = directory ? 0 : common::ByteReader(slot, dir::size).le32(dir::file_size);
        node.flags = static_cast<std::uint8_t>((directory ? LostNode::kDirectory : 0) |
                                               (deleted ? LostNode::kDeleted : 0) | LostNode::kLocalTime);
        node.modified = scan::fat_entry_times(slot).modified.ticks();
        if (!directory) add_file_extents(node, first, node.size);
        tree_.nodes.push_back(node);
    }

    // FAT32's root directory, when its first cluster still holds entries that no current volume
    // read: its entries name the top folders, and its files are the root's.
    void walk_root() {
        const std::uint32_t root = g_.root_cluster;
        if (root < 2) return;
        const std::uint64_t at = g_.offset_of(root);
        if (!g_.holds(at) || !is_directory_sector(at) || claims_.read_covers(at) || anchors_.count(root)) return;
        const auto clusters = directory_clusters(root);
        if (!read_entries(clusters, LostNode::kTop, 0)) unended_.push_back({clusters.back(), LostNode::kTop, 0});
    }

    void walk(const Anchor& anchor) {
        const std::uint32_t cluster = anchor.start->cluster;
        if (walked_.count(cluster)) return;
        const auto clusters = directory_clusters(cluster);
        if (!read_entries(clusters, anchor.node, cluster)) unended_.push_back({clusters.back(), anchor.node, cluster});
    }

    // A directory no entry named: "Folder N" below its parent when that directory's first
    // sector was found, else below a folder made up for the parent (the root's for parent 0).
    void place_unnamed(Anchor& anchor) {
        LostNode& node = tree_.nodes[anchor.node];
        tree_.set_name(node, "Folder " + std::to_string(anchor.start->cluster));
        node.flags |= LostNode::kMadeUp;
        const std::uint32_t p = anchor.start->parent;
        if (p == 0 || p == g_.root_cluster) return;
        const auto parent = anchors_.find(p);
        node.parent = parent != anchors_.end() ? parent->second.node : made_up(p);
    }

    std::uint32_t made_up(std::uint64_t cluster) {
        const auto found = made_up_.find(cluster);
        if (found != made_up_.end()) return found->second;
        const auto index = tree_.add_made_up_folder("Folder " + std::to_string(cluster),
                                                    static_cast<std::uint32_t>(cluster));
        made_up_.emplace(cluster, index);
        return index;
    }

    // Directory clusters that no walk reached: a directory's later clusters away from its first,
    // the root's. A run of them goes on the directory that ended full nearest before it (drivers
    // take the next free cluster when a directory grows, most often the one after the files
    // written into it since), else into a made-up folder of its own, named by its first cluster.
    void walk_fragments() {
        std::sort(unended_.begin(), unended_.end(), [](const Unended& a, const Unended& b) { return a.last < b.last; });
        std::vector<std::uint32_t> run;
        const auto flush = [&] {
            if (run.empty()) return;
            auto it = std::lower_bound(unended_.begin(), unended_.end(), run.front(),
                                       [](const Unended& u, std::uint32_t c) { return u.last < c; });
            if (it == unended_.begin()) {
                read_entries(run, made_up(run.front()), run.front());
            } else {
                --it;
                const Unended owner = *it;
                unended_.erase(it);
                if (!read_entries(run, owner.node, owner.cluster)) {
                    const auto at = std::lower_bound(unended_.begin(), unended_.end(), run.back(),
                                                     [](const Unended& u, std::uint32_t c) { return u.last < c; });
                    unended_.insert(at, {run.back(), owner.node, owner.cluster});
                }
            }
            run.clear();
        };
        for (const std::uint64_t offset : findings_.fat_directory_sectors) {
            if (!g_.holds(offset) || (offset - g_.heap) % g_.cluster_size != 0 || claims_.read_covers(offset)) continue;
            const auto c = static_cast<std::uint32_t>(g_.cluster_of(offset));
            if (walked_.count(c) || anchors_.count(c)) {
                flush();
                continue;
            }
            if (!run.empty() && c != run.back() + 1) flush();
            run.push_back(c);
        }
        flush();
    }

    const SweepFindings& findings_;
    const ClusterGeometry g_;
    const SourceClaims& claims_;
    dal::IBlockSource& source_;
    LostTree& tree_;
    std::optional<FatChainReader> fat_;
    std::map<std::uint32_t, Anchor> anchors_;  // by first cluster
    std::set<std::uint32_t> walked_;           // clusters read as directory entries
    std::map<std::uint64_t, std::uint32_t> made_up_;
    // Directories whose last cluster read was full, by that cluster.
    struct Unended {
        std::uint32_t last = 0;
        std::uint32_t node = 0;
        std::uint32_t cluster = 0;  // the directory's first
    };
    std::vector<Unended> unended_;
    scan::AlignedRead read_;
};

}  // namespace

std::vector<LostTree> rebuild_fat(const SweepFindings& findings, const RebuildHints& hints, const SourceClaims& claims,
                                  dal::IBlockSource& source) {
    std::vector<const FatDirectoryStart*> starts;
    for (const auto& a : findings.fat_directory_starts)
        if (!claims.read_covers(a.offset)) starts.push_back(&a);
    if (starts.empty()) return {};

    // The boot sectors' geometries first (the most directories placed first), then those the
    // directories vote for; each directory start goes to the first that places it.
    auto candidates = cluster_geometries(findings, VolumeKind::Fat);
    std::stable_sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
        const auto placed = [&](const ClusterGeometry& g) {
            return std::count_if(starts.begin(), starts.end(), [&](const auto* s) { return places(g, *s); });
        };
        return placed(a) > placed(b);
    });
    std::vector<const FatDirectoryStart*> unplaced;
    std::map<std::size_t, std::vector<const FatDirectoryStart*>> by_geometry;
    const auto assign = [&](const std::vector<const FatDirectoryStart*>& list, std::size_t from) {
        std::vector<const FatDirectoryStart*> left;
        for (const auto* a : list) {
            std::size_t c = from;
            while (c < candidates.size() && !places(candidates[c], *a)) ++c;
            if (c < candidates.size()) by_geometry[c].push_back(a);
            else left.push_back(a);
        }
        return left;
    };
    unplaced = assign(starts, 0);
    if (!unplaced.empty()) {
        const std::size_t first_voted = candidates.size();
        for (auto& g : voted_geometries(unplaced)) {
            // The volume began at the last start the source still shows before its data.
            for (const std::uint64_t s : hints.starts)
                if (s <= g.heap && s > g.start) g.start = s;
            find_table(g, findings, source);
            // FAT32's root is most often cluster 2; without a FAT the guess is not worth it.
            if (g.fat_bits == 28) g.root_cluster = 2;
            candidates.push_back(g);
        }
        assign(unplaced, first_voted);
    }

    std::vector<LostTree> out;
    for (const auto& [c, members] : by_geometry) {
        LostTree tree;
        tree.file_system = candidates[c].file_system;
        tree.start = candidates[c].start;
        tree.found_by = FoundBy::DirectoryClusters;
        FatTreeBuilder(findings, candidates[c], claims, source, tree).build(members);
        tree.finish(claims, source.geometry().size_bytes);
        out.push_back(std::move(tree));
    }
    return out;
}

}  // namespace tarnvik::lost
