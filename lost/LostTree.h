// A volume rebuilt from the metadata that outlived it: its files and folders as compact nodes
// (a name in a pool, a parent by index, extents in a pool), turned into scan entries a batch at
// a time so that millions of them need not be held as entries at once.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "lost/FoundVolume.h"
#include "scan/ScanEntry.h"

namespace tarnvik::lost {

struct LostNode {
    static constexpr std::uint32_t kTop = 0xFFFFFFFF;  // parent: the volume's root
    static constexpr std::uint8_t kDirectory = 0x01;
    static constexpr std::uint8_t kDeleted = 0x02;    // deleted already before the volume was lost
    static constexpr std::uint8_t kMadeUp = 0x04;     // a folder whose own entry is gone: "Folder N"
    static constexpr std::uint8_t kGuessed = 0x08;    // data assumed to lie in consecutive clusters
    static constexpr std::uint8_t kSystem = 0x10;     // the file system's own metadata
    static constexpr std::uint8_t kLocalTime = 0x20;  // modified is local time, stored without a zone

    std::uint64_t size = 0;
    std::uint64_t valid_size = UINT64_MAX;  // bytes ever written, when fewer than size
    std::uint64_t modified = 0;             // FileTime ticks; 0 when the entry kept none
    std::uint32_t parent = kTop;
    std::uint32_t name = 0;     // in LostTree::names
    std::uint32_t extents = 0;  // first in LostTree::extents
    std::uint32_t extent_count = 0;
    std::uint32_t inode = 0;  // record number (NTFS) or first cluster (FAT, exFAT)
    std::uint16_t name_length = 0;
    std::uint8_t flags = 0;
    std::uint8_t grade = static_cast<std::uint8_t>(scan::Recoverability::Unknown);  // a scan::Recoverability
};

// What the current volumes of the source hold, as the rebuild needs it: the areas their parses
// read (metadata found there belongs to them, not to a lost volume) and the areas their live
// files and metadata use (a lost file whose clusters lie there has been overwritten).
class SourceClaims {
public:
    void add_read(std::uint64_t offset, std::uint64_t length);
    void add_in_use(std::uint64_t offset, std::uint64_t length);
    // Sorts and merges; call once everything is added, before the questions below.
    void finish();

    bool read_covers(std::uint64_t offset) const;
    bool in_use(std::uint64_t offset, std::uint64_t length) const;

private:
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // begin, end
    static void merge(Ranges& ranges);
    static bool overlaps(const Ranges& ranges, std::uint64_t begin, std::uint64_t end);
    Ranges read_, in_use_;
};

class LostTree {
public:
    static constexpr std::size_t kMaxDepth = 4096;

    std::string file_system;  // "NTFS", "FAT32", "exFAT", ...
    std::uint64_t start = 0;  // where the volume began on the searched source
    FoundBy found_by = FoundBy::FileRecords;

    std::deque<LostNode> nodes;
    std::string names;
    std::deque<scan::Extent> extents;

    // Gives the node the name (kept in names; at most 65,535 bytes).
    void set_name(LostNode& node, std::string_view name);
    // A folder whose own entry is gone, named as such ("Folder 123"): its index.
    std::uint32_t add_made_up_folder(std::string_view name, std::uint32_t inode, std::uint8_t flags = 0);
    std::uint32_t add_extents(const std::vector<scan::Extent>& list);
    std::string_view name_of(const LostNode& n) const { return std::string_view(names).substr(n.name, n.name_length); }

    // Cuts parent links that loop or nest deeper than kMaxDepth (the node then hangs from the
    // root), grades every file by claims (ClustersReused where a current volume uses its
    // clusters, Damaged where they lie beyond the source, ClustersFree otherwise; folders
    // Unknown) and orders the nodes depth-first,
    // each folder before what it holds, siblings by name.
    void finish(const SourceClaims& claims, std::uint64_t source_size);

    std::size_t size() const { return order_.size(); }
    // Entries [from, from + count) in that order, appended to out: paths from the root of the
    // rebuilt volume ("/Users/alice/notes.txt"), every entry deleted (nothing of the current
    // file systems holds it), volume set to volume_index. Local modification times (FAT's,
    // exFAT's without an offset) are left local, as a parser leaves them.
    void entries(std::size_t from, std::size_t count, int volume_index, std::vector<scan::ScanEntry>& out) const;

private:
    std::string path_of(std::uint32_t node) const;
    std::vector<std::uint32_t> order_;  // node indices, depth-first
};

}  // namespace tarnvik::lost
