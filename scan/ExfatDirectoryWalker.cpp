// The exFAT directory walk: each directory read as one run of entries, depth-first on a stack
// of its own, with every cluster read as directory data at most once.
#include "scan/ExfatDirectoryWalker.h"

#include <algorithm>

#include "scan/ExfatEntryLayout.h"
#include "scan/ExfatEntrySet.h"

namespace tarnvik::scan {
namespace {

// Whether a free cluster still reads as a directory's: every entry before the first unused
// one (type 0) is a part of a file's set, and the directory's first cluster starts with a
// File entry. Anything else means the cluster was written since.
bool holds_directory_entries(const std::vector<std::uint8_t>& cluster, bool first) {
    namespace entry = exfat_entry;
    for (std::size_t e = 0; e + entry::size <= cluster.size(); e += entry::size) {
        const std::uint8_t type = cluster[e + entry::entry_type];
        if (type == 0) return e != 0 || !first;
        const std::uint8_t kind = type & entry::type_mask;
        if (e == 0 && first && kind != exfat_file::type) return false;
        if (kind != exfat_file::type && kind != exfat_stream::type && kind != exfat_name::type) return false;
    }
    return true;
}

}  // namespace

void ExfatDirectoryWalker::walk_root() {
    // Depth-first: each subdirectory's entries follow its own entry. Each level of the stack
    // holds what one directory's walk found and how far the listing has got in it.
    struct Level {
        std::vector<Found> found;
        std::size_t next = 0;
    };
    std::vector<Level> stack;
    stack.push_back({read_directory(volume_.boot().root_cluster, false, 0, "", false)});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.found.size()) {
            stack.pop_back();
            continue;
        }
        Found& f = level.found[level.next++];
        const std::uint32_t child = f.entry.inode;
        const bool child_contiguous = f.contiguous;
        const std::uint64_t child_length = f.entry.size;
        const bool descend = f.descend || f.descend_deleted;
        const bool child_deleted = f.descend_deleted;
        std::string child_path = descend ? f.entry.path : std::string();
        out_.push_back(std::move(f.entry));
        // level is not used past here: the push may move it.
        if (descend)
            stack.push_back({read_directory(child, child_contiguous, child_length, child_path, child_deleted)});
    }
}

ExfatDirectoryWalker::Clusters ExfatDirectoryWalker::directory_clusters(std::uint32_t start, bool contiguous,
                                                                        std::uint64_t length, bool deleted) {
    const std::uint64_t cs = volume_.cluster_size();
    const std::uint64_t max_clusters = ExfatVolume::kMaxDirectoryBytes / cs;  // cs is at most 32 MiB
    Clusters c;
    c.start = start;
    c.contiguous = contiguous;
    if (!contiguous) {
        bool cut = false;
        c.chain = volume_.chain(
            start, static_cast<std::size_t>(std::min<std::uint64_t>(ExfatVolume::kMaxDirectoryChain, max_clusters)), &cut);
        c.count = c.chain.size();
        if (cut && !deleted) ++damage_.directories_cut;
    } else if (start >= 2) {
        // Cluster numbers stay 32-bit.
        c.count = std::min<std::uint64_t>({length / cs + (length % cs != 0), max_clusters, 0x1'0000'0000ull - start});
    }
    return c;
}

std::vector<ExfatDirectoryWalker::Found> ExfatDirectoryWalker::read_directory(std::uint32_t start, bool contiguous,
                                                                              std::uint64_t length,
                                                                              const std::string& path, bool deleted) {
    // Deleted trees keep sets of their own, so that nothing they read can keep a live
    // directory from being walked; they never enter what the live walk has read.
    std::vector<Found> found;
    if (deleted && walked_starts_.count(start) != 0) return found;
    if (!(deleted ? deleted_starts_ : walked_starts_).insert(start).second) return found;
    const Clusters clusters = directory_clusters(start, contiguous, length, deleted);

    // The directory's clusters form one run of entries, so a set may continue from one cluster
    // into the next; only the entries from the first set not yet complete are kept.
    std::vector<std::uint8_t> run, cluster;
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < clusters.count; ++i) {
        const std::uint32_t c = clusters.at(i);
        auto& read_before = deleted ? deleted_clusters_read_ : directory_clusters_read_;
        // A live file or directory owns every cluster the bitmap marks.
        if (deleted && (volume_.cluster_in_use(c) || directory_clusters_read_.count(c) != 0)) break;
        if (read_before.count(c) != 0) break;
        if (!volume_.cluster_in_source(c)) {
            // Counted on from a cluster past the end of the source, every later one is past it
            // too; a chain may come back. Either way no set runs on across the gap.
            if (deleted || clusters.contiguous) break;
            take_sets(run, pos, false, path, deleted, found);
            run.clear();
            pos = 0;
            continue;
        }
        const std::uint64_t lost = volume_.read_cluster_or_zero(c, cluster);
        if (deleted && (lost != 0 || !holds_directory_entries(cluster, i == 0))) break;
        damage_.directory_bytes_unread += lost;
        read_before.insert(c);
        run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(pos));
        pos = 0;
        run.insert(run.end(), cluster.begin(), cluster.end());
        take_sets(run, pos, i + 1 < clusters.count, path, deleted, found);
    }
    // A set still open here runs past the directory's last readable cluster.
    take_sets(run, pos, false, path, deleted, found);
    return found;
}

void ExfatDirectoryWalker::take_sets(const std::vector<std::uint8_t>& run, std::size_t& pos, bool more_follow,
                                     const std::string& path, bool deleted, std::vector<Found>& found) {
    ExfatEntrySet set;
    while (pos + exfat_entry::size <= run.size()) {
        const auto outcome = ExfatEntrySet::decode(std::span<const std::uint8_t>(run).subspan(pos), more_follow, set);
        if (outcome == ExfatEntrySet::Outcome::NeedMore) return;
        if (outcome == ExfatEntrySet::Outcome::NotASet) {
            pos += exfat_entry::size;
            continue;
        }
        pos += set.entry_count * exfat_entry::size;

        // A set without a usable name is kept only when it has something to recover (data, or
        // a directory to enter), and then under a name of our own among the orphans: never as
        // an entry named "" that would stand for the directory itself.
        const bool has_data = set.first_cluster >= 2 && (set.directory || set.data_length > 0);
        if (!set.name_valid && !has_data) continue;

        Found f;
        ScanEntry& e = f.entry;
        // Inside a deleted directory every entry is gone with it, whatever its own flag says.
        const bool live = set.in_use && !deleted;
        if (set.name_valid) {
            e.name = set.name;
            e.path = path + "/" + set.name;
        } else {
            // Under the orphans, at the place it was found.
            e.name = "Unnamed-" + std::to_string(set.first_cluster);
            const std::string orphans = kOrphanFolder;
            e.path = (path.starts_with(orphans + "/") ? path : orphans + path) + "/" + e.name;
        }
        e.size = set.data_length;
        e.deleted = !live;
        e.directory = set.directory;
        e.inode = set.first_cluster;
        if (!set.directory && set.valid_data_length < set.data_length) e.valid_size = set.valid_data_length;
        e.times = set.times;
        if (set.directory) {
            e.recoverability = live ? Recoverability::NotDeleted : Recoverability::Unknown;
            const bool enterable = set.first_cluster >= 2;
            f.descend = live && enterable;
            // Freeing a directory frees its chain, so only its length is left to go by.
            f.descend_deleted = !live && enterable && set.data_length > 0;
            f.contiguous = live ? set.no_fat_chain : true;
        } else if (live) {
            e.recoverability = Recoverability::NotDeleted;
            if (set.no_fat_chain) {
                if (auto x = volume_.contiguous_extent(set.first_cluster, set.data_length)) e.extents.push_back(*x);
            } else {
                // Clusters past the file's size hold none of its data.
                const std::uint64_t cs = volume_.cluster_size();
                const std::uint64_t needed = set.data_length / cs + (set.data_length % cs != 0);
                bool broken = false;
                e.extents = volume_.chain_extents(
                    set.first_cluster, static_cast<std::size_t>(std::min<std::uint64_t>(ExfatVolume::kMaxFileChain, needed)),
                    &broken);
                // The rest of the chain lies behind a FAT sector that could not be read.
                if (broken) e.recoverability = Recoverability::Damaged;
            }
        } else {
            if (auto x = volume_.contiguous_extent(set.first_cluster, set.data_length)) e.extents.push_back(*x);
            e.recoverability = volume_.grade_deleted(set.first_cluster, set.data_length);
        }
        found.push_back(std::move(f));
    }
}

}  // namespace tarnvik::scan
