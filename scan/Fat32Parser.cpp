// FAT32: boot-sector check, one in-memory copy of the first FAT, and a bounded depth-first walk
// of the directory tree from the root cluster.
#include "scan/Fat32Parser.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "scan/Fat32BootSectorLayout.h"
#include "scan/Fat32DirEntryLayout.h"
#include "scan/ReadExact.h"

namespace tarnvik::scan {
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

// The parameter block of a 512-byte boot sector, or nothing when it is not a sane FAT32 one.
std::optional<BootParameters> decode_boot_sector(const std::vector<std::uint8_t>& sector) {
    namespace boot = fat32_boot;
    if (sector.size() < boot::size || sector[boot::signature] != boot::signature_first ||
        sector[boot::signature + 1] != boot::signature_second)
        return std::nullopt;
    BootParameters p;
    p.bytes_per_sector = le16(&sector[boot::bytes_per_sector]);
    p.sectors_per_cluster = sector[boot::sectors_per_cluster];
    p.reserved_sectors = le16(&sector[boot::reserved_sectors]);
    p.fat_count = sector[boot::fat_count];
    p.total_sectors = le32(&sector[boot::total_sectors]);
    p.fat_sectors = le32(&sector[boot::fat_sectors]);
    p.root_cluster = le32(&sector[boot::root_cluster]);
    const std::uint32_t bps = p.bytes_per_sector;
    const bool power_of_two = bps != 0 && (bps & (bps - 1)) == 0;
    if (!power_of_two || bps < 512 || bps > 4096) return std::nullopt;
    if (p.sectors_per_cluster == 0 || p.fat_count == 0 || p.fat_sectors == 0 || p.root_cluster < 2)
        return std::nullopt;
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

// The 8.3 name of a slot: spaces dropped wherever they stand, "." only before a non-empty
// extension, bytes copied without code-page conversion.
std::string short_name(const std::uint8_t* slot, bool deleted) {
    std::string base, ext;
    for (std::size_t i = 0; i < fat32_dir::name_length; ++i) {
        const char c = (i == 0 && deleted) ? '?' : static_cast<char>(slot[fat32_dir::name + i]);
        if (c == ' ') continue;
        (i < fat32_dir::base_length ? base : ext) += c;
    }
    return ext.empty() ? base : base + "." + ext;
}

class Fat32Walk {
public:
    Fat32Walk(dal::IBlockSource& source, const BootParameters& params, std::vector<std::uint8_t> fat,
              ScanResults& results)
        : source_(source),
          params_(params),
          fat_(std::move(fat)),
          entry_count_(fat_.size() / 4),
          in_chain_((entry_count_ + 63) / 64, 0),
          results_(results) {}

    void walk_directory(std::uint32_t start, const std::string& path, unsigned depth) {
        if (!walked_.insert(start).second) return;
        const auto chain = follow_chain(start, kMaxDirectoryClusters);
        std::vector<std::uint8_t> cluster;
        for (std::uint32_t c : chain) {
            if (!read_exact(source_, cluster_offset(c), params_.cluster_size(), cluster)) return;
            if (process_slots(cluster, path, depth)) return;
        }
    }

private:
    bool has_entry(std::uint32_t n) const { return n < entry_count_; }
    std::uint32_t entry(std::uint32_t n) const { return le32(&fat_[std::size_t{n} * 4]) & kEntryMask; }

    // (c - 2) wraps as a 32-bit value, as the format defines it; the sum stays below 2^53.
    std::uint64_t cluster_offset(std::uint32_t c) const {
        return params_.data_start() + std::uint64_t{static_cast<std::uint32_t>(c - 2)} * params_.cluster_size();
    }

    // The clusters of the chain from start, at most max of them, ending before the first
    // cluster that would repeat. in_chain_ is all clear before and after each call.
    std::vector<std::uint32_t> follow_chain(std::uint32_t start, std::size_t max) {
        std::vector<std::uint32_t> chain;
        if (start < 2 || start >= kFirstNonCluster) return chain;
        std::uint32_t c = start;
        while (chain.size() < max) {
            // Only the last cluster of a chain can lack a FAT entry, so it cannot repeat.
            if (has_entry(c) && marked(c)) break;
            chain.push_back(c);
            if (!has_entry(c)) break;
            mark(c, true);
            const std::uint32_t next = entry(c);
            if (next < 2 || next >= kFirstNonCluster) break;
            c = next;
        }
        for (std::uint32_t x : chain)
            if (has_entry(x)) mark(x, false);
        return chain;
    }

    bool marked(std::uint32_t c) const { return (in_chain_[c / 64] >> (c % 64)) & 1U; }
    void mark(std::uint32_t c, bool on) {
        const std::uint64_t bit = std::uint64_t{1} << (c % 64);
        if (on) in_chain_[c / 64] |= bit;
        else in_chain_[c / 64] &= ~bit;
    }

    // Runs of consecutive cluster numbers in chain order, one extent each.
    std::vector<Extent> live_extents(std::uint32_t first) {
        std::vector<Extent> extents;
        const auto chain = follow_chain(first, kMaxFileClusters);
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

    // True when a slot marks the end of the directory.
    bool process_slots(const std::vector<std::uint8_t>& cluster, const std::string& path, unsigned depth) {
        namespace dir = fat32_dir;
        for (std::size_t off = 0; off + dir::size <= cluster.size(); off += dir::size) {
            const std::uint8_t* slot = &cluster[off];
            if (slot[dir::name] == dir::end_of_directory) return true;
            if (slot[dir::attributes] & dir::attr_volume_id) continue;
            if (slot[dir::name] == dir::dot) continue;

            ScanEntry e;
            e.deleted = slot[dir::name] == dir::deleted;
            e.directory = (slot[dir::attributes] & dir::attr_directory) != 0;
            e.name = short_name(slot, e.deleted);
            e.path = path + "/" + e.name;
            e.size = le32(slot + dir::file_size);
            const std::uint32_t high = le16(slot + dir::first_cluster_high);
            const std::uint32_t first = (high << 16) | le16(slot + dir::first_cluster_low);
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
            const bool enter = !e.deleted && e.directory && first >= 2 && depth < kMaxDepth;
            const std::string child_path = e.path;
            results_.entries.push_back(std::move(e));
            if (enter) walk_directory(first, child_path, depth + 1);
        }
        return false;
    }

    dal::IBlockSource& source_;
    const BootParameters params_;
    const std::vector<std::uint8_t> fat_;
    const std::uint64_t entry_count_;
    std::vector<std::uint64_t> in_chain_;  // one bit per FAT entry: clusters of the chain being followed
    std::unordered_set<std::uint32_t> walked_;  // start clusters of directories already walked
    ScanResults& results_;
};

}  // namespace

bool Fat32Parser::probe(dal::IBlockSource& source) const {
    std::vector<std::uint8_t> sector;
    if (!read_boot_sector(source, sector) || !decode_boot_sector(sector)) return false;
    return std::memcmp(&sector[fat32_boot::file_system_type], "FAT32", 5) == 0;
}

ScanResults Fat32Parser::parse(dal::IBlockSource& source) const {
    ScanResults results;
    results.file_system = name();

    std::vector<std::uint8_t> sector;
    if (!read_boot_sector(source, sector)) return given_up(std::move(results), ScanOutcome::Unreadable);
    const auto params = decode_boot_sector(sector);
    if (!params) return given_up(std::move(results), ScanOutcome::DamagedField);

    // The whole first FAT must lie inside the source.
    const std::uint64_t size = source.geometry().size_bytes;
    const std::uint64_t fat_offset = params->fat_offset();
    const std::uint64_t fat_length = params->fat_length();
    if (fat_length == 0 || fat_offset >= size || size - fat_offset < fat_length)
        return given_up(std::move(results), ScanOutcome::DamagedField);

    std::vector<std::uint8_t> fat;
    if (!read_exact(source, fat_offset, fat_bytes_to_read(*params, source.geometry()), fat))
        return given_up(std::move(results), ScanOutcome::Unreadable);

    results.outcome = ScanOutcome::Parsed;
    Fat32Walk walk(source, *params, std::move(fat), results);
    walk.walk_directory(params->root_cluster, "", 0);
    return results;
}

}  // namespace tarnvik::scan
