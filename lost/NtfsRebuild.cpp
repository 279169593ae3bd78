// NTFS volumes from their file records alone. A volume's file table is one run of records or a
// few: each record at its table's start plus its number times the record size, so records that
// agree on that start belong to one table. Where cluster 0 lies follows from a boot sector whose
// file table starts there (the volume's own, or one formatted over it with the same geometry),
// else from the nearest volume start before the table; the cluster size from the boot sector,
// else from the records' streams, which fill whole clusters.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>

#include "common/ByteReader.h"
#include "deep/AlignedRead.h"
#include "lost/BootSectorFields.h"
#include "lost/LostLayouts.h"
#include "lost/VolumeRebuild.h"

namespace tarnvik::lost {
namespace {

// Records below this number are the volume's own files; the first user record is 16, and the
// ones up to 23 are reserved.
constexpr std::uint32_t kFirstUserRecord = 16;
constexpr std::uint32_t kReservedRecords = 24;
constexpr std::uint64_t kRootRecord = ntfs_extra::root_record;
constexpr std::uint64_t kExtendRecord = 11;
constexpr std::uint64_t kDefaultClusterSize = 4096;

struct Geometry {
    std::uint64_t start = 0;  // of the volume: where cluster 0 lies
    std::uint64_t cluster_size = 0;
    bool operator<(const Geometry& o) const {
        return std::tie(start, cluster_size) < std::tie(o.start, o.cluster_size);
    }
};

// The file table start of every NTFS boot sector found, as its own volume's or as its backup's.
std::map<std::uint64_t, Geometry> tables_of_boot_sectors(const SweepFindings& findings) {
    std::map<std::uint64_t, Geometry> out;
    for (const auto& copy : findings.boot_sectors) {
        const auto f = decode_boot_sector_fields(copy.bytes);
        if (!f || f->kind != VolumeKind::Ntfs) continue;
        for (const std::uint64_t start :
             {copy.offset, copy.offset >= f->backup_offset ? copy.offset - f->backup_offset : UINT64_MAX})
            if (start != UINT64_MAX) out.emplace(start + f->table_offset, Geometry{start, f->cluster_size});
    }
    return out;
}

// The cluster size most records agree on: each stream's allocated bytes over the clusters its
// runs map.
std::uint64_t voted_cluster_size(const SweepFindings& findings, const std::vector<std::uint32_t>& records) {
    std::map<std::uint64_t, std::size_t> votes;
    for (const std::uint32_t i : records) {
        const auto& r = findings.ntfs_records[i];
        if (r.cluster_size) ++votes[r.cluster_size];
    }
    std::uint64_t best = kDefaultClusterSize;
    std::size_t most = 0;
    for (const auto& [cs, n] : votes)
        if (n > most) {
            best = cs;
            most = n;
        }
    return best;
}

// Where cluster 0 lies, by the folders' indexes: a folder's first index block (VCN 0) lies at the
// volume's start plus its index cluster times the cluster size, so each pair of a folder record
// and a first index block found votes for a start. A start is taken when the first index block
// it places for a folder lists one of that folder's files by its record number, and of several
// the one that does so for the most folders.
std::optional<std::uint64_t> start_by_index_blocks(const SweepFindings& findings,
                                                   const std::vector<std::uint32_t>& records,
                                                   std::uint64_t cluster_size, std::uint64_t table,
                                                   dal::IBlockSource& source) {
    constexpr std::size_t kFolders = 16, kCandidates = 8;
    constexpr std::uint64_t kIndexBlock = 4096;
    struct Folder {
        std::uint64_t cluster;
        std::uint32_t number;
        std::vector<std::uint32_t> children;
    };
    std::vector<Folder> folders;
    for (const std::uint32_t i : records) {
        const auto& r = findings.ntfs_records[i];
        if (r.index_cluster != NtfsRecordFinding::kNoIndex && folders.size() < kFolders)
            folders.push_back({r.index_cluster, r.number, {}});
    }
    if (folders.empty()) return std::nullopt;
    for (const std::uint32_t i : records)
        for (auto& f : folders)
            if (findings.ntfs_records[i].parent == f.number && f.children.size() < 64)
                f.children.push_back(findings.ntfs_records[i].number);
    std::vector<std::uint64_t> votes;
    for (const std::uint64_t block : findings.ntfs_first_index_blocks)
        for (const auto& f : folders)
            if (f.cluster <= block / cluster_size && block - f.cluster * cluster_size <= table)
                votes.push_back(block - f.cluster * cluster_size);
    std::sort(votes.begin(), votes.end());
    std::vector<std::pair<std::size_t, std::uint64_t>> counted;
    for (std::size_t i = 0; i < votes.size();) {
        std::size_t j = i;
        while (j < votes.size() && votes[j] == votes[i]) ++j;
        counted.emplace_back(j - i, votes[i]);
        i = j;
    }
    std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (counted.size() > kCandidates) counted.resize(kCandidates);

    scan::AlignedRead block;
    const auto lists_a_child = [&](std::uint64_t at, const Folder& f) {
        scan::read_aligned(source, at, kIndexBlock, source.geometry().logical_sector_size, block);
        if (block.failed || block.bytes.size() < kIndexBlock || std::memcmp(block.bytes.data(), "INDX", 4) != 0)
            return false;
        const common::ByteReader r(block.bytes.data(), block.bytes.size());
        for (std::size_t off = 0x18; off + 8 <= block.bytes.size(); off += 8)
            if (std::find(f.children.begin(), f.children.end(), r.le64(off) & 0xFFFFFFFFFFFFull) != f.children.end())
                return true;
        return false;
    };
    std::optional<std::uint64_t> best;
    std::size_t most = 0;
    for (const auto& [n, start] : counted) {
        std::size_t held = 0;
        for (const auto& f : folders) held += lists_a_child(start + f.cluster * cluster_size, f) ? 1 : 0;
        if (held > most) {
            most = held;
            best = start;
        }
    }
    return best;
}

class NtfsTreeBuilder {
public:
    NtfsTreeBuilder(const SweepFindings& findings, const Geometry& g, LostTree& tree)
        : findings_(findings), g_(g), tree_(tree) {}

    void build(std::vector<std::uint32_t> records) {
        // By number; of two records with one number (tables of two formats at one place) the
        // first found stays.
        std::stable_sort(records.begin(), records.end(), [&](std::uint32_t a, std::uint32_t b) {
            return findings_.ntfs_records[a].number < findings_.ntfs_records[b].number;
        });
        records.erase(std::unique(records.begin(), records.end(),
                                  [&](std::uint32_t a, std::uint32_t b) {
                                      return findings_.ntfs_records[a].number == findings_.ntfs_records[b].number;
                                  }),
                      records.end());
        numbers_.reserve(records.size());
        for (const std::uint32_t i : records) {
            numbers_.push_back(findings_.ntfs_records[i].number);
            add_node(findings_.ntfs_records[i]);
        }
        for (std::size_t k = 0; k < records.size(); ++k) link(k, findings_.ntfs_records[records[k]]);
    }

private:
    void add_node(const NtfsRecordFinding& r) {
        LostNode node;
        node.inode = r.number;
        node.size = r.size;
        node.modified = r.modified;
        if (!(r.flags & NtfsRecordFinding::kResident)) node.valid_size = r.initialized;
        const auto name = findings_.pools.name(r.name, r.name_length);
        tree_.set_name(node, name);
        if (r.flags & NtfsRecordFinding::kDirectory) node.flags |= LostNode::kDirectory;
        if (!(r.flags & NtfsRecordFinding::kInUse)) node.flags |= LostNode::kDeleted;
        if (r.number < kReservedRecords && r.parent == kRootRecord && name.starts_with("$"))
            node.flags |= LostNode::kSystem;
        if (!(node.flags & LostNode::kDirectory) && (r.flags & NtfsRecordFinding::kHasData) &&
            !(r.flags & NtfsRecordFinding::kNotRaw)) {
            extents_.clear();
            for (std::uint32_t k = 0; k < r.run_count; ++k) {
                const RunFinding& run = findings_.pools.runs[r.runs + k];
                if (r.flags & NtfsRecordFinding::kResident) extents_.push_back({run.start, run.length, false});
                else if (run.start == UINT64_MAX) extents_.push_back({0, run.length * g_.cluster_size, true});
                else extents_.push_back({g_.start + run.start * g_.cluster_size, run.length * g_.cluster_size, false});
            }
            node.extents = tree_.add_extents(extents_);
            node.extent_count = static_cast<std::uint32_t>(extents_.size());
        }
        tree_.nodes.push_back(node);
    }

    // The parent of node k: the root, the record of the parent's number when it is a folder, else
    // a folder made up for that number.
    void link(std::size_t k, const NtfsRecordFinding& r) {
        LostNode& node = tree_.nodes[k];
        if (r.parent == kRootRecord || r.parent == r.number) return;
        const auto it = std::lower_bound(numbers_.begin(), numbers_.end(), r.parent);
        if (it != numbers_.end() && *it == r.parent &&
            (tree_.nodes[static_cast<std::size_t>(it - numbers_.begin())].flags & LostNode::kDirectory)) {
            node.parent = static_cast<std::uint32_t>(it - numbers_.begin());
            return;
        }
        node.parent = made_up(r.parent);
        if (r.parent == kExtendRecord) node.flags |= LostNode::kSystem;
    }

    std::uint32_t made_up(std::uint64_t number) {
        const auto found = made_up_.find(number);
        if (found != made_up_.end()) return found->second;
        const bool extend = number == kExtendRecord;
        const auto index = tree_.add_made_up_folder(extend ? "$Extend" : "Folder " + std::to_string(number),
                                                    static_cast<std::uint32_t>(number), extend ? LostNode::kSystem : 0);
        made_up_.emplace(number, index);
        return index;
    }

    const SweepFindings& findings_;
    const Geometry g_;
    LostTree& tree_;
    std::vector<std::uint32_t> numbers_;  // of nodes 0.., ascending
    std::map<std::uint64_t, std::uint32_t> made_up_;
    std::vector<scan::Extent> extents_;
};

}  // namespace

std::vector<LostTree> rebuild_ntfs(const SweepFindings& findings, const RebuildHints& hints, const SourceClaims& claims,
                                   dal::IBlockSource& source) {
    const std::uint64_t source_size = source.geometry().size_bytes;
    // The records no current volume read, by the start of the file table they lie in.
    std::map<std::pair<std::uint64_t, std::uint16_t>, std::vector<std::uint32_t>> tables;
    for (std::size_t i = 0; i < findings.ntfs_records.size(); ++i) {
        const auto& r = findings.ntfs_records[i];
        if (r.number < kFirstUserRecord || !(r.flags & NtfsRecordFinding::kHasName)) continue;
        const std::uint64_t before = std::uint64_t{r.number} * r.record_size;
        if (before > r.offset || claims.read_covers(r.offset)) continue;
        tables[{r.offset - before, r.record_size}].push_back(static_cast<std::uint32_t>(i));
    }
    const auto boot_tables = tables_of_boot_sectors(findings);
    std::vector<std::uint64_t> starts = hints.starts;
    starts.push_back(0);
    std::sort(starts.begin(), starts.end());

    // Tables that lead to one volume (the pieces of a fragmented file table) make one tree.
    std::map<std::pair<Geometry, std::uint16_t>, std::vector<std::uint32_t>> volumes;
    for (auto& [key, records] : tables) {
        const auto [table, record_size] = key;
        Geometry g;
        if (const auto boot = boot_tables.find(table); boot != boot_tables.end()) {
            g = boot->second;
        } else {
            g.cluster_size = voted_cluster_size(findings, records);
            const auto voted = start_by_index_blocks(findings, records, g.cluster_size, table, source);
            const auto after = std::upper_bound(starts.begin(), starts.end(), table);
            g.start = voted ? *voted : *(after - 1);  // 0 is in the list and not above table
        }
        auto& all = volumes[{g, record_size}];
        all.insert(all.end(), records.begin(), records.end());
    }

    std::vector<LostTree> out;
    for (auto& [key, records] : volumes) {
        LostTree tree;
        tree.file_system = "NTFS";
        tree.start = key.first.start;
        tree.found_by = FoundBy::FileRecords;
        NtfsTreeBuilder(findings, key.first, tree).build(std::move(records));
        tree.finish(claims, source_size);
        out.push_back(std::move(tree));
    }
    return out;
}

}  // namespace tarnvik::lost
