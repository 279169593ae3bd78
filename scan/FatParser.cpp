// FAT12, FAT16 and FAT32: boot-sector check, the FAT read from its copies sector by sector, and
// a depth-first walk of the directory tree from the root (FAT12/16's fixed root area or FAT32's
// root cluster), entering deleted directories whose clusters still hold their entries. The walk
// keeps its own stack, so a deep tree costs memory, not the thread's stack; loops end at the set
// of walked directories.
#include "scan/FatParser.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <unordered_set>

#include "common/ByteReader.h"
#include "dal/ReadExact.h"
#include "dal/ReadOrZero.h"
#include "scan/FatBootSectorLayout.h"
#include "scan/FatDirEntryLayout.h"
#include "scan/FatLongNameRun.h"
#include "scan/FatTable.h"
#include "scan/FileTimes.h"

namespace tarnvik::scan {

using common::ByteReader;
namespace {

// A directory holds at most 65,536 entries, which no chain of this many clusters falls short of.
constexpr std::size_t kMaxDirectoryClusters = 65'536;

// A directory being walked. parent is the start cluster of the directory it was found in.
struct Directory {
    std::uint32_t start = 0;  // 0 for FAT12/16's fixed root
    std::uint32_t parent = 0;
    std::string path;
    unsigned depth = 0;  // 0 for the root
    bool deleted = false;
};

// An entry of a directory as read, and the start of the directory it leads to when it is one
// to enter.
struct Found {
    ScanEntry entry;
    bool enter = false;
    std::uint32_t child_start = 0;
};

struct Chain {
    std::vector<std::uint32_t> clusters;
    bool cut = false;  // it runs into a FAT entry that no copy could give
};

enum class ClusterUse { Free, InUse, Unknown };

class FatWalk {
public:
    FatWalk(dal::IBlockSource& source, const FatBootSector& boot, FatTable fat, ScanResults& results)
        : source_(source),
          boot_(boot),
          fat_(std::move(fat)),
          in_chain_((fat_.entry_count() + 63) / 64, 0),
          owned_(in_chain_.size(), 0),
          results_(results) {}

    // The live tree first, then each deleted directory met in it, its entries spliced in right
    // after the directory's own entry: a deleted directory's clusters are guessed, and only
    // once every live chain is known can the guess avoid the clusters that live entries own.
    void walk_tree() {
        Directory root;
        root.start = boot_.type == FatType::Fat32 ? boot_.root_cluster : 0;
        walk(std::move(root));
        live_known_ = true;
        if (pending_.empty()) return;
        // Each deleted directory's entries are walked onto the end of the list, then moved into
        // place in one pass over the list itself: a second list of every entry would double
        // the scan's memory on a volume of a million files.
        std::vector<ScanEntry>& entries = results_.entries;
        const std::size_t live = entries.size();
        std::vector<std::size_t> block_end(pending_.size());
        for (std::size_t k = 0; k < pending_.size(); ++k) {
            walk(std::move(pending_[k].directory));
            block_end[k] = entries.size();
        }
        // source[i]: where the entry that belongs at i is now.
        std::vector<std::size_t> source;
        source.reserve(entries.size());
        std::size_t next = 0;
        for (std::size_t i = 0; i < live; ++i) {
            source.push_back(i);
            for (; next < pending_.size() && pending_[next].after == i; ++next)
                for (std::size_t j = next == 0 ? live : block_end[next - 1]; j < block_end[next]; ++j)
                    source.push_back(j);
        }
        // Each cycle of the permutation is followed once; a placed index points to itself.
        for (std::size_t i = 0; i < source.size(); ++i) {
            if (source[i] == i) continue;
            ScanEntry held = std::move(entries[i]);
            std::size_t at = i;
            while (source[at] != i) {
                const std::size_t from = source[at];
                entries[at] = std::move(entries[from]);
                source[at] = at;
                at = from;
            }
            entries[at] = std::move(held);
            source[at] = at;
        }
    }

private:
    struct Pending {
        std::size_t after;  // index of the directory's own entry among the live walk's entries
        Directory directory;
    };
    // A directory on the walk's stack: its entries, read whole, and how many are listed so far.
    struct Level {
        Directory directory;
        std::vector<Found> found;
        std::size_t next = 0;
    };

    // Depth-first, pre-order: each directory's entries are read whole, then listed in order,
    // a subdirectory's entries right after its own.
    void walk(Directory top) {
        std::vector<Level> stack;
        stack.push_back({std::move(top), {}, 0});
        read_directory(stack.back());
        while (!stack.empty()) {
            Level& level = stack.back();
            if (level.next == level.found.size()) {
                stack.pop_back();
                continue;
            }
            Found& f = level.found[level.next++];
            if (!f.enter) {
                results_.entries.push_back(std::move(f.entry));
                continue;
            }
            Directory child{f.child_start, level.directory.start, f.entry.path, level.directory.depth + 1,
                            f.entry.deleted};
            results_.entries.push_back(std::move(f.entry));
            if (child.depth > kMaxDirectoryDepth) {
                ++results_.damage.directories_too_deep;
                continue;
            }
            if (child.deleted && !live_known_) {
                pending_.push_back({results_.entries.size() - 1, std::move(child)});
                continue;
            }
            stack.push_back({std::move(child), {}, 0});  // level is not used past here
            read_directory(stack.back());
        }
    }

    void read_directory(Level& level) {
        if (level.directory.deleted) read_deleted(level);
        else read_live(level);
    }

    bool has_entry(std::uint32_t n) const { return fat_.has_entry(n); }

    // (c - 2) wraps as a 32-bit value, as the format defines it; the sum stays below 2^60.
    std::uint64_t cluster_offset(std::uint32_t c) const {
        return boot_.data_start() + std::uint64_t{static_cast<std::uint32_t>(c - 2)} * boot_.cluster_size();
    }

    void read_live(Level& level) {
        const Directory& dir = level.directory;
        if (!walked_.insert(dir.start).second) return;
        FatLongNameRun run;  // a name's entries may straddle two clusters
        if (dir.start == 0) {
            read_slots(boot_.root_offset(), boot_.root_length(), level, run);
            return;
        }
        const auto chain = follow_chain(dir.start, kMaxDirectoryClusters);
        if (chain.cut) ++results_.damage.directories_cut;
        own(chain.clusters);
        for (std::uint32_t c : chain.clusters)
            if (read_slots(cluster_offset(c), boot_.cluster_size(), level, run)) return;
    }

    // Reads directory data and takes its slots; the slots of sectors that cannot be read are
    // skipped (and counted), so an unreadable sector costs only the entries it held. True when
    // a slot marks the end of the directory.
    bool read_slots(std::uint64_t offset, std::uint64_t length, Level& level, FatLongNameRun& run) {
        buffer_.resize(length);
        lost_.clear();
        dal::read_or_zero(source_, offset, buffer_, scratch_, lost_);
        auto next_lost = lost_.begin();
        for (const auto& area : lost_) results_.damage.directory_bytes_unread += area.length;
        for (std::size_t off = 0; off + fat_dir::size <= buffer_.size(); off += fat_dir::size) {
            const std::uint64_t at = offset + off;
            while (next_lost != lost_.end() && next_lost->offset + next_lost->length <= at) ++next_lost;
            if (next_lost != lost_.end() && next_lost->offset < at + fat_dir::size) {
                run.clear();  // a name cannot span what is missing
                continue;
            }
            if (take_slot(&buffer_[off], level, run)) return true;
        }
        return false;
    }

    // Deletion freed the directory's chain, so its clusters are guessed: the first one and those
    // right after it, each while it is free (or its FAT entry cannot be read), not owned by a
    // live entry, not walked before, reads whole, and holds directory entries (the first one "."
    // and ".." naming this directory and its parent).
    void read_deleted(Level& level) {
        const Directory& dir = level.directory;
        FatLongNameRun run;
        std::uint32_t c = dir.start;
        for (std::size_t n = 0; n < kMaxDirectoryClusters; ++n, ++c) {
            if (c < 2 || !has_entry(c) || fat_.entry(c).value_or(0) != 0 || is_owned(c) || walked_.count(c)) return;
            buffer_.resize(boot_.cluster_size());
            lost_.clear();
            dal::read_or_zero(source_, cluster_offset(c), buffer_, scratch_, lost_);
            if (!lost_.empty() || !holds_entries(buffer_, n == 0 ? &dir : nullptr)) return;
            walked_.insert(c);
            for (std::size_t off = 0; off + fat_dir::size <= buffer_.size(); off += fat_dir::size)
                if (take_slot(&buffer_[off], level, run)) return;
        }
    }

    // Whether the cluster reads as directory entries: each slot up to the end mark is a long-name
    // slot or has a sane attribute byte and name bytes, and the cluster starts with the "." and
    // ".." of `first` when given; a cluster that is not a directory's first starts with no ".".
    bool holds_entries(const std::vector<std::uint8_t>& cluster, const Directory* first) const {
        namespace dir = fat_dir;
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
        namespace dir = fat_dir;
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

    // FAT12 and FAT16 keep other data in the high half.
    std::uint32_t first_cluster(const std::uint8_t* slot) const {
        const ByteReader entry(slot, fat_dir::size);
        const std::uint32_t high = boot_.type == FatType::Fat32 ? entry.le16(fat_dir::first_cluster_high) : 0;
        return (high << 16) | entry.le16(fat_dir::first_cluster_low);
    }

    // The clusters of the chain from start, at most max of them, ending before the first
    // cluster that would repeat. in_chain_ is all clear before and after each call.
    Chain follow_chain(std::uint32_t start, std::size_t max) {
        Chain chain;
        const std::uint32_t end_marks = fat_.first_non_cluster();
        if (start < 2 || start >= end_marks) return chain;
        std::uint32_t c = start;
        while (chain.clusters.size() < max) {
            // Only the last cluster of a chain can lack a FAT entry, so it cannot repeat.
            if (has_entry(c) && test(in_chain_, c)) break;
            chain.clusters.push_back(c);
            if (!has_entry(c)) break;
            set(in_chain_, c, true);
            const auto next = fat_.entry(c);
            if (!next) {
                chain.cut = true;
                break;
            }
            if (*next < 2 || *next >= end_marks) break;
            c = *next;
        }
        for (std::uint32_t x : chain.clusters)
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
    void own(const std::vector<std::uint32_t>& clusters) {
        for (std::uint32_t c : clusters)
            if (has_entry(c)) set(owned_, c, true);
    }

    // Runs of consecutive cluster numbers in chain order, one extent each, for as many clusters
    // as the size needs: the chain is not followed past the file's end.
    std::vector<Extent> live_extents(std::uint32_t first, std::uint64_t size) {
        std::vector<Extent> extents;
        const std::uint64_t cs = boot_.cluster_size();
        const auto chain = follow_chain(first, static_cast<std::size_t>((size + cs - 1) / cs));
        own(chain.clusters);
        const auto& clusters = chain.clusters;
        std::size_t i = 0;
        while (i < clusters.size()) {
            std::size_t j = i + 1;
            // Chain clusters are below the end marks, so + 1 cannot wrap.
            while (j < clusters.size() && clusters[j] == clusters[j - 1] + 1) ++j;
            extents.push_back({cluster_offset(clusters[i]), (j - i) * cs, false});
            i = j;
        }
        return extents;
    }

    // Whether any of the clusters first, first + 1, ..., first + count - 1 (32-bit sums) is
    // marked in use; clusters without a FAT entry count as free, and when none is in use but
    // some entry cannot be read, nobody can tell. Only the part of the range that has FAT
    // entries is visited, so the cost is bounded by the FAT.
    ClusterUse cluster_use(std::uint32_t first, std::uint64_t count) const {
        const std::uint64_t end = std::uint64_t{first} + count;  // below 2^33
        bool unknown = false;
        auto scan = [&](std::uint64_t from, std::uint64_t to) {
            to = std::min<std::uint64_t>(to, fat_.entry_count());
            for (std::uint64_t c = from; c < to; ++c) {
                const auto value = fat_.entry(static_cast<std::uint32_t>(c));
                if (!value) unknown = true;
                else if (*value != 0) return true;
            }
            return false;
        };
        const std::uint64_t wrap = std::uint64_t{1} << 32;
        if (scan(first, std::min(end, wrap)) || (end > wrap && scan(0, end - wrap))) return ClusterUse::InUse;
        return unknown ? ClusterUse::Unknown : ClusterUse::Free;
    }

    // Takes one 32-byte slot of the directory being read. True when it marks the end of the
    // directory. Every entry of a deleted directory is deleted, whatever its own first byte says.
    bool take_slot(const std::uint8_t* slot, Level& level, FatLongNameRun& run) {
        namespace d = fat_dir;
        const ByteReader field(slot, d::size);
        const std::uint8_t first_byte = field.u8(d::name);
        const std::uint8_t attributes = field.u8(d::attributes);
        if (first_byte == d::end_of_directory) return true;
        if ((attributes & d::attr_mask) == d::attr_long_name) {
            run.add(slot);
            return false;
        }
        if ((attributes & d::attr_volume_id) || first_byte == d::dot) {
            run.clear();
            return false;
        }

        const Directory& dir = level.directory;
        Found f;
        ScanEntry& e = f.entry;
        e.deleted = dir.deleted || first_byte == d::deleted;
        e.directory = (attributes & d::attr_directory) != 0;
        auto names = run.names_for(slot);
        run.clear();
        e.name = std::move(names.name);
        e.short_name = std::move(names.short_name);
        e.path = dir.path + "/" + e.name;
        e.size = field.le32(d::file_size);
        e.times = fat_entry_times(slot);
        const std::uint32_t first = first_cluster(slot);
        e.inode = first;
        if (!e.deleted) {
            e.recoverability = Recoverability::NotDeleted;
            if (!e.directory) e.extents = live_extents(first, e.size);
        } else if (e.directory || e.size == 0 || first < 2) {
            e.recoverability = Recoverability::Unknown;
        } else {
            const std::uint64_t cs = boot_.cluster_size();
            const std::uint64_t k = (e.size + cs - 1) / cs;
            switch (cluster_use(first, k)) {
            case ClusterUse::Free: e.recoverability = Recoverability::ClustersFree; break;
            case ClusterUse::InUse: e.recoverability = Recoverability::ClustersReused; break;
            case ClusterUse::Unknown: e.recoverability = Recoverability::Unknown; break;
            }
            e.extents.push_back({cluster_offset(first), k * cs, false});
        }
        f.enter = e.directory && first >= 2;
        f.child_start = first;
        level.found.push_back(std::move(f));
        return false;
    }

    dal::IBlockSource& source_;
    const FatBootSector boot_;
    const FatTable fat_;
    std::vector<std::uint64_t> in_chain_;  // one bit per FAT entry: clusters of the chain being followed
    std::vector<std::uint64_t> owned_;     // one bit per FAT entry: clusters of live chains walked so far
    // Start clusters of live directories walked, and every cluster of deleted ones.
    std::unordered_set<std::uint32_t> walked_;
    bool live_known_ = false;       // the live tree has been walked: owned_ is complete
    std::vector<Pending> pending_;  // deleted directories met in the live tree, in walk order
    ScanResults& results_;
    // Reused by every directory read.
    std::vector<std::uint8_t> buffer_, scratch_;
    std::vector<dal::ReadFailure> lost_;
};

// An 11-byte label field: blanks at its end dropped, the OEM code page's upper half read as
// Latin-1.
std::string label_text(const std::uint8_t* field) {
    std::size_t length = 11;
    while (length > 0 && (field[length - 1] == ' ' || field[length - 1] == 0)) --length;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = field[i];
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

// The label the boot sector's extended block holds, when it says it holds one.
std::string boot_sector_label(std::span<const std::uint8_t> sector, FatType type) {
    const bool fat32 = type == FatType::Fat32;
    const std::size_t signature = fat32 ? fat_boot::fat32_extended_signature : fat_boot::extended_signature;
    const std::size_t field = fat32 ? fat_boot::fat32_volume_label : fat_boot::volume_label;
    if (sector.size() < field + 11 || sector[signature] != fat_boot::extended_with_label) return {};
    if (std::memcmp(sector.data() + field, fat_boot::no_label, 11) == 0) return {};
    return label_text(sector.data() + field);
}

}  // namespace

std::string FatParser::label(dal::IBlockSource& source) const {
    // Enough for the fixed root area of any formatter's defaults; the label entry comes first.
    constexpr std::uint64_t kMaxRootBytes = 64 * 1024;
    std::vector<std::uint8_t> sector;
    if (!dal::read_boot_sector(source, sector)) return {};
    const auto boot = FatBootSector::decode(sector);
    if (!boot) return {};
    std::uint64_t offset = boot->root_offset(), length = boot->root_length();
    if (boot->type == FatType::Fat32) {
        if (boot->root_cluster < 2) return boot_sector_label(sector, boot->type);
        offset = boot->data_start() + std::uint64_t{boot->root_cluster - 2} * boot->cluster_size();
        length = boot->cluster_size();
    }
    std::vector<std::uint8_t> root(static_cast<std::size_t>(std::min(length, kMaxRootBytes)));
    std::vector<std::uint8_t> scratch;
    if (offset < source.geometry().size_bytes && dal::read_or_zero(source, offset, root, scratch) == 0) {
        for (std::size_t at = 0; at + fat_dir::size <= root.size(); at += fat_dir::size) {
            const std::uint8_t* e = root.data() + at;
            if (e[fat_dir::name] == fat_dir::end_of_directory) break;
            if (e[fat_dir::name] == fat_dir::deleted) continue;
            if ((e[fat_dir::attributes] & fat_dir::attr_mask) != fat_dir::attr_volume_id) continue;
            std::uint8_t field[11];
            std::memcpy(field, e + fat_dir::name, 11);
            if (field[0] == fat_dir::escaped_e5) field[0] = fat_dir::deleted;
            return label_text(field);
        }
    }
    return boot_sector_label(sector, boot->type);
}

bool FatParser::probe(dal::IBlockSource& source) const {
    std::vector<std::uint8_t> sector;
    if (!dal::read_boot_sector(source, sector)) return false;
    const auto boot = FatBootSector::decode(sector);
    // FAT32 names itself: a boot sector that says so is recognised, and an impossible field in
    // it is the parse's to name. FAT12 and FAT16 are told by a valid parameter block alone.
    if (type_ == FatType::Fat32) return FatBootSector::has_fat32_signature(sector) && (!boot || boot->type == type_);
    return boot && boot->type == type_;
}

ScanResults FatParser::parse(dal::IBlockSource& source) const {
    ScanResults results;
    results.file_system = name();

    std::vector<std::uint8_t> sector;
    if (!dal::read_boot_sector(source, sector)) return given_up(std::move(results), ScanOutcome::Unreadable);
    std::string why;
    const auto boot = FatBootSector::decode(sector, &why);
    if (!boot) return given_up(std::move(results), ScanOutcome::DamagedField, why);

    // The whole first FAT must lie inside the source.
    const std::uint64_t size = source.geometry().size_bytes;
    const std::uint64_t fat_offset = boot->fat_offset();
    const std::uint64_t fat_length = boot->fat_length();
    if (fat_offset >= size)
        return given_up(std::move(results), ScanOutcome::DamagedField,
                        "reserved sectors is " + std::to_string(boot->reserved_sectors) +
                            ", which puts the FAT beyond the end of the volume");
    if (fat_length == 0 || size - fat_offset < fat_length)
        return given_up(std::move(results), ScanOutcome::DamagedField,
                        "sectors per FAT is " + std::to_string(boot->fat_sectors) +
                            ", which makes the FAT reach beyond the end of the volume");

    auto fat = FatTable::read(source, *boot, FatTable::bytes_to_read(*boot, source.geometry()));
    const auto& report = fat.report();
    results.damage.fat_bytes_unread = report.bytes_unread;
    results.damage.fat_bytes_from_copy = report.bytes_from_copy;
    results.damage.fat_sectors_differing = report.sectors_differing;
    results.outcome = ScanOutcome::Parsed;
    FatWalk walk(source, *boot, std::move(fat), results);
    walk.walk_tree();
    return results;
}

}  // namespace tarnvik::scan
