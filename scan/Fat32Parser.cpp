// FAT32: boot-sector check, one in-memory copy of the first FAT, and a bounded depth-first walk
// of the directory tree from the root cluster, entering deleted directories whose clusters
// still hold their entries.
#include "scan/Fat32Parser.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>

#include "common/ByteReader.h"
#include "dal/ReadExact.h"
#include "scan/Fat32BootSectorLayout.h"
#include "scan/Fat32DirEntryLayout.h"
#include "scan/Fat32LongNameRun.h"
#include "scan/FileTimes.h"

namespace tarnvik::scan {

using common::ByteReader;
namespace {

constexpr std::uint32_t kEntryMask = 0x0FFFFFFF;
// FAT values from here up are bad-cluster and end-of-chain marks, so no chain ever names a
// cluster at or above it.
constexpr std::uint32_t kFirstNonCluster = 0x0FFFFFF7;
constexpr std::size_t kMaxDirectoryClusters = 65'536;
constexpr std::size_t kMaxFileClusters = 1'048'576;
constexpr unsigned kMaxDepth = 32;

struct BootParameters {
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint32_t reserved_sectors = 0;
    std::uint32_t fat_count = 0;
    std::uint32_t total_sectors = 0;  // kept for completeness; the source's size bounds the walk
    std::uint32_t fat_sectors = 0;
    std::uint32_t root_cluster = 0;

    // All products below fit in 64 bits: at most 2^12 * 2^8, 2^16 * 2^12, 2^32 * 2^12 and
    // 2^12 * (2^32 * 2^8 + 2^16) respectively.
    std::uint64_t cluster_size() const { return std::uint64_t{sectors_per_cluster} * bytes_per_sector; }
    std::uint64_t fat_offset() const { return std::uint64_t{reserved_sectors} * bytes_per_sector; }
    std::uint64_t fat_length() const { return std::uint64_t{fat_sectors} * bytes_per_sector; }
    std::uint64_t data_start() const {
        return std::uint64_t{bytes_per_sector} *
               (std::uint64_t{fat_sectors} * fat_count + std::uint64_t{reserved_sectors});
    }
};

// A 512-byte boot sector with its boot signature and "FAT32" as its file system type.
bool has_fat32_signature(const std::vector<std::uint8_t>& sector) {
    namespace boot = fat32_boot;
    return sector.size() >= boot::size && sector[boot::signature] == boot::signature_first &&
           sector[boot::signature + 1] == boot::signature_second &&
           std::memcmp(&sector[boot::file_system_type], "FAT32", 5) == 0;
}

// The parameter block of a FAT32 boot sector, or nothing when a field is impossible; why, when
// given, then names the field and its value.
std::optional<BootParameters> decode_boot_sector(const std::vector<std::uint8_t>& sector, std::string* why = nullptr) {
    namespace boot = fat32_boot;
    const auto impossible = [why](std::string field) -> std::optional<BootParameters> {
        if (why) *why = std::move(field);
        return std::nullopt;
    };
    if (sector.size() < boot::size || sector[boot::signature] != boot::signature_first ||
        sector[boot::signature + 1] != boot::signature_second)
        return impossible("the boot sector has no 55 AA signature");
    BootParameters p;
    p.bytes_per_sector = ByteReader(sector).le16(boot::bytes_per_sector);
    p.sectors_per_cluster = sector[boot::sectors_per_cluster];
    p.reserved_sectors = ByteReader(sector).le16(boot::reserved_sectors);
    p.fat_count = sector[boot::fat_count];
    p.total_sectors = ByteReader(sector).le32(boot::total_sectors);
    p.fat_sectors = ByteReader(sector).le32(boot::fat_sectors);
    p.root_cluster = ByteReader(sector).le32(boot::root_cluster);
    const std::uint32_t bps = p.bytes_per_sector;
    const bool power_of_two = bps != 0 && (bps & (bps - 1)) == 0;
    if (!power_of_two || bps < 512 || bps > 4096) return impossible("bytes per sector is " + std::to_string(bps));
    if (p.sectors_per_cluster == 0) return impossible("sectors per cluster is 0");
    if (p.fat_count == 0) return impossible("the number of FATs is 0");
    if (p.fat_sectors == 0) return impossible("sectors per FAT is 0");
    if (p.root_cluster < 2) return impossible("the root folder's cluster is " + std::to_string(p.root_cluster));
    return p;
}

// How many bytes of the first FAT to read: no more than the FAT holds, and no more than four
// bytes for each cluster whose data lies inside the source (plus the two reserved entries),
// capped at the highest cluster number a chain can name. A damaged FATSz32 therefore cannot
// make the parse allocate more than the volume can use.
std::uint64_t fat_bytes_to_read(const BootParameters& p, const dal::DeviceGeometry& geometry) {
    const std::uint64_t size = geometry.size_bytes;
    const std::uint64_t data_start = p.data_start();
    const std::uint64_t clusters = data_start < size ? (size - data_start) / p.cluster_size() : 0;
    const std::uint64_t entries = std::min<std::uint64_t>(clusters + 2, kFirstNonCluster);
    const std::uint64_t sector = std::max<std::uint64_t>(1, geometry.logical_sector_size);
    const std::uint64_t wanted = (entries * 4 + sector - 1) / sector * sector;
    return std::min(wanted, p.fat_length());
}

// A directory being walked. parent is the start cluster of the directory it was found in.
struct Directory {
    std::uint32_t start = 0;
    std::uint32_t parent = 0;
    std::string path;
    unsigned depth = 0;  // 0 for the root
    bool deleted = false;
};

class Fat32Walk {
public:
    Fat32Walk(dal::IBlockSource& source, const BootParameters& params, std::vector<std::uint8_t> fat,
              ScanResults& results)
        : source_(source),
          params_(params),
          fat_(std::move(fat)),
          entry_count_(fat_.size() / 4),
          in_chain_((entry_count_ + 63) / 64, 0),
          owned_(in_chain_.size(), 0),
          results_(results) {}

    // The live tree first, then each deleted directory met in it, its entries spliced in right
    // after the directory's own entry: a deleted directory's clusters are guessed, and only
    // once every live chain is known can the guess avoid the clusters that live entries own.
    void walk_tree() {
        Directory root;
        root.start = params_.root_cluster;
        walk_live(root);
        live_known_ = true;
        if (pending_.empty()) return;
        std::vector<ScanEntry> live = std::move(results_.entries);
        results_.entries.clear();
        std::size_t next = 0;
        for (std::size_t i = 0; i < live.size(); ++i) {
            results_.entries.push_back(std::move(live[i]));
            for (; next < pending_.size() && pending_[next].after == i; ++next) walk_deleted(pending_[next].directory);
        }
    }

private:
    struct Pending {
        std::size_t after;  // index of the directory's own entry among the live walk's entries
        Directory directory;
    };

    bool has_entry(std::uint32_t n) const { return n < entry_count_; }
    std::uint32_t entry(std::uint32_t n) const { return ByteReader(fat_).le32(std::size_t{n} * 4) & kEntryMask; }

    // (c - 2) wraps as a 32-bit value, as the format defines it; the sum stays below 2^53.
    std::uint64_t cluster_offset(std::uint32_t c) const {
        return params_.data_start() + std::uint64_t{static_cast<std::uint32_t>(c - 2)} * params_.cluster_size();
    }

    void walk_live(const Directory& dir) {
        if (!walked_.insert(dir.start).second) return;
        const auto chain = follow_chain(dir.start, kMaxDirectoryClusters);
        own(chain);
        std::vector<std::uint8_t> cluster;
        Fat32LongNameRun run;  // a name's entries may straddle two clusters
        for (std::uint32_t c : chain) {
            if (!dal::read_exact(source_, cluster_offset(c), params_.cluster_size(), cluster)) return;
            if (process_slots(cluster, dir, run)) return;
        }
    }

    // Deletion freed the directory's chain, so its clusters are guessed: the first one and those
    // right after it, each while it is free, not owned by a live entry, not walked before, and
    // holds directory entries (the first one "." and ".." naming this directory and its parent).
    void walk_deleted(const Directory& dir) {
        std::vector<std::uint8_t> cluster;
        Fat32LongNameRun run;
        std::uint32_t c = dir.start;
        for (std::size_t n = 0; n < kMaxDirectoryClusters; ++n, ++c) {
            if (c < 2 || !has_entry(c) || entry(c) != 0 || is_owned(c) || walked_.count(c)) return;
            if (!dal::read_exact(source_, cluster_offset(c), params_.cluster_size(), cluster)) return;
            if (!holds_entries(cluster, n == 0 ? &dir : nullptr)) return;
            walked_.insert(c);
            if (process_slots(cluster, dir, run)) return;
        }
    }

    // Whether the cluster reads as directory entries: each slot up to the end mark is a long-name
    // slot or has a sane attribute byte and name bytes, and the cluster starts with the "." and
    // ".." of `first` when given; a cluster that is not a directory's first starts with no ".".
    bool holds_entries(const std::vector<std::uint8_t>& cluster, const Directory* first) const {
        namespace dir = fat32_dir;
        if (cluster.size() < 2 * dir::size) return false;
        for (std::size_t off = 0; off + dir::size <= cluster.size(); off += dir::size) {
            const std::uint8_t* slot = &cluster[off];
            if (slot[dir::name] == dir::end_of_directory) {
                if (off == 0) return false;
                break;
            }
            if (!plausible_slot(slot)) return false;
        }
        const auto dot_entry = [&](std::size_t index, const char* name11) {
            const std::uint8_t* slot = &cluster[index * dir::size];
            return std::memcmp(slot + dir::name, name11, dir::name_length) == 0 &&
                   (slot[dir::attributes] & dir::attr_directory) != 0;
        };
        if (!first) return cluster[dir::name] != dir::dot;
        if (!dot_entry(0, ".          ") || first_cluster(&cluster[0]) != first->start) return false;
        if (!dot_entry(1, "..         ")) return false;
        // ".." names the root as cluster 0.
        const std::uint32_t up = first_cluster(&cluster[dir::size]);
        return up == first->parent || (first->depth == 1 && up == 0);
    }

    static bool plausible_slot(const std::uint8_t* slot) {
        namespace dir = fat32_dir;
        const std::uint8_t attr = slot[dir::attributes];
        if ((attr & dir::attr_mask) == dir::attr_long_name) return true;
        if (attr & ~dir::attr_mask) return false;
        for (std::size_t i = 0; i < dir::name_length; ++i) {
            const std::uint8_t b = slot[dir::name + i];
            if (i == 0 && (b == dir::deleted || b == dir::escaped_e5)) continue;
            if (b < 0x20 || std::strchr("\"*/:<>?\\|", b)) return false;
        }
        return true;
    }

    static std::uint32_t first_cluster(const std::uint8_t* slot) {
        const ByteReader entry(slot, fat32_dir::size);
        const std::uint32_t high = entry.le16(fat32_dir::first_cluster_high);
        return (high << 16) | entry.le16(fat32_dir::first_cluster_low);
    }

    // The clusters of the chain from start, at most max of them, ending before the first
    // cluster that would repeat. in_chain_ is all clear before and after each call.
    std::vector<std::uint32_t> follow_chain(std::uint32_t start, std::size_t max) {
        std::vector<std::uint32_t> chain;
        if (start < 2 || start >= kFirstNonCluster) return chain;
        std::uint32_t c = start;
        while (chain.size() < max) {
            // Only the last cluster of a chain can lack a FAT entry, so it cannot repeat.
            if (has_entry(c) && test(in_chain_, c)) break;
            chain.push_back(c);
            if (!has_entry(c)) break;
            set(in_chain_, c, true);
            const std::uint32_t next = entry(c);
            if (next < 2 || next >= kFirstNonCluster) break;
            c = next;
        }
        for (std::uint32_t x : chain)
            if (has_entry(x)) set(in_chain_, x, false);
        return chain;
    }

    static bool test(const std::vector<std::uint64_t>& bits, std::uint32_t c) {
        return (bits[c / 64] >> (c % 64)) & 1U;
    }
    static void set(std::vector<std::uint64_t>& bits, std::uint32_t c, bool on) {
        const std::uint64_t bit = std::uint64_t{1} << (c % 64);
        if (on) bits[c / 64] |= bit;
        else bits[c / 64] &= ~bit;
    }
    bool is_owned(std::uint32_t c) const { return test(owned_, c); }
    void own(const std::vector<std::uint32_t>& chain) {
        for (std::uint32_t c : chain)
            if (has_entry(c)) set(owned_, c, true);
    }

    // Runs of consecutive cluster numbers in chain order, one extent each.
    std::vector<Extent> live_extents(std::uint32_t first) {
        std::vector<Extent> extents;
        const auto chain = follow_chain(first, kMaxFileClusters);
        own(chain);
        const std::uint64_t cs = params_.cluster_size();
        std::size_t i = 0;
        while (i < chain.size()) {
            std::size_t j = i + 1;
            // Chain clusters are below kFirstNonCluster, so + 1 cannot wrap.
            while (j < chain.size() && chain[j] == chain[j - 1] + 1) ++j;
            extents.push_back({cluster_offset(chain[i]), (j - i) * cs, false});
            i = j;
        }
        return extents;
    }

    // Whether any of the clusters first, first + 1, ..., first + count - 1 (32-bit sums) is
    // marked in use; clusters without a FAT entry count as free. Only the part of the range
    // that has FAT entries is visited, so the cost is bounded by the FAT.
    bool any_in_use(std::uint32_t first, std::uint64_t count) const {
        const std::uint64_t end = std::uint64_t{first} + count;  // below 2^33
        auto scan = [&](std::uint64_t from, std::uint64_t to) {
            to = std::min<std::uint64_t>(to, entry_count_);
            for (std::uint64_t c = from; c < to; ++c)
                if (entry(static_cast<std::uint32_t>(c)) != 0) return true;
            return false;
        };
        const std::uint64_t wrap = std::uint64_t{1} << 32;
        if (scan(first, std::min(end, wrap))) return true;
        return end > wrap && scan(0, end - wrap);
    }

    // True when a slot marks the end of the directory. Every entry of a deleted directory is
    // deleted, whatever its own first byte says.
    bool process_slots(const std::vector<std::uint8_t>& cluster, const Directory& dir, Fat32LongNameRun& run) {
        namespace d = fat32_dir;
        for (std::size_t off = 0; off + d::size <= cluster.size(); off += d::size) {
            const std::uint8_t* slot = &cluster[off];
            if (slot[d::name] == d::end_of_directory) return true;
            if ((slot[d::attributes] & d::attr_mask) == d::attr_long_name) {
                run.add(slot);
                continue;
            }
            if ((slot[d::attributes] & d::attr_volume_id) || slot[d::name] == d::dot) {
                run.clear();
                continue;
            }

            ScanEntry e;
            e.deleted = dir.deleted || slot[d::name] == d::deleted;
            e.directory = (slot[d::attributes] & d::attr_directory) != 0;
            auto names = run.names_for(slot);
            run.clear();
            e.name = std::move(names.name);
            e.short_name = std::move(names.short_name);
            e.path = dir.path + "/" + e.name;
            e.size = ByteReader(slot, d::size).le32(d::file_size);
            e.times = fat_entry_times(slot);
            const std::uint32_t first = first_cluster(slot);
            e.inode = first;
            if (!e.deleted) {
                e.recoverability = Recoverability::NotDeleted;
                if (!e.directory) e.extents = live_extents(first);
            } else if (e.directory || e.size == 0 || first < 2) {
                e.recoverability = Recoverability::Unknown;
            } else {
                const std::uint64_t cs = params_.cluster_size();
                const std::uint64_t k = (e.size + cs - 1) / cs;
                e.recoverability = any_in_use(first, k) ? Recoverability::ClustersReused : Recoverability::ClustersFree;
                e.extents.push_back({cluster_offset(first), k * cs, false});
            }
            const bool enter = e.directory && first >= 2 && dir.depth < kMaxDepth;
            Directory child{first, dir.start, e.path, dir.depth + 1, e.deleted};
            results_.entries.push_back(std::move(e));
            if (!enter) continue;
            if (!child.deleted) walk_live(child);
            else if (live_known_) walk_deleted(child);
            else pending_.push_back({results_.entries.size() - 1, std::move(child)});
        }
        return false;
    }

    dal::IBlockSource& source_;
    const BootParameters params_;
    const std::vector<std::uint8_t> fat_;
    const std::uint64_t entry_count_;
    std::vector<std::uint64_t> in_chain_;  // one bit per FAT entry: clusters of the chain being followed
    std::vector<std::uint64_t> owned_;     // one bit per FAT entry: clusters of live chains walked so far
    // Start clusters of live directories walked, and every cluster of deleted ones.
    std::unordered_set<std::uint32_t> walked_;
    bool live_known_ = false;       // the live tree has been walked: owned_ is complete
    std::vector<Pending> pending_;  // deleted directories met in the live tree, in walk order
    ScanResults& results_;
};

}  // namespace

bool Fat32Parser::probe(dal::IBlockSource& source) const {
    std::vector<std::uint8_t> sector;
    // Recognised by its signature: a field that is impossible is the parse's to name.
    return dal::read_boot_sector(source, sector) && has_fat32_signature(sector);
}

ScanResults Fat32Parser::parse(dal::IBlockSource& source) const {
    ScanResults results;
    results.file_system = name();

    std::vector<std::uint8_t> sector;
    if (!dal::read_boot_sector(source, sector)) return given_up(std::move(results), ScanOutcome::Unreadable);
    std::string why;
    const auto params = decode_boot_sector(sector, &why);
    if (!params) return given_up(std::move(results), ScanOutcome::DamagedField, why);

    // The whole first FAT must lie inside the source.
    const std::uint64_t size = source.geometry().size_bytes;
    const std::uint64_t fat_offset = params->fat_offset();
    const std::uint64_t fat_length = params->fat_length();
    if (fat_offset >= size)
        return given_up(std::move(results), ScanOutcome::DamagedField,
                        "reserved sectors is " + std::to_string(params->reserved_sectors) +
                            ", which puts the FAT beyond the end of the volume");
    if (size - fat_offset < fat_length)
        return given_up(std::move(results), ScanOutcome::DamagedField,
                        "sectors per FAT is " + std::to_string(params->fat_sectors) +
                            ", which makes the FAT reach beyond the end of the volume");

    std::vector<std::uint8_t> fat;
    if (!dal::read_exact(source, fat_offset, fat_bytes_to_read(*params, source.geometry()), fat))
        return given_up(std::move(results), ScanOutcome::Unreadable);

    results.outcome = ScanOutcome::Parsed;
    Fat32Walk walk(source, *params, std::move(fat), results);
    walk.walk_tree();
    return results;
}

}  // namespace tarnvik::scan
