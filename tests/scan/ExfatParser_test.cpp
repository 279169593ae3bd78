// exFAT parser on crafted volumes: the rules real tools never exercise (sets across and past
// cluster ends, broken sets, loops, depth, bounds on hostile sizes, unreadable metadata).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "scan/ExfatBootSectorLayout.h"
#include "scan/ExfatEntryLayout.h"
#include "scan/ExfatParser.h"
#include "scan/ParserSet.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/SparseBlockSource.h"

using namespace tarnvik;
using scan::Recoverability;
using scan::ScanEntry;
using scan::ScanResults;

namespace {

using Entry = std::array<std::uint8_t, scan::exfat_entry::size>;
using Entries = std::vector<Entry>;

// Stores the value low byte first, as exFAT keeps its numbers on disk. Going byte by byte makes
// the result independent of the host's byte order and lets `p` be unaligned; 0x1234 becomes 34 12.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Describes one directory entry set for `file_set`. The tests fill it positionally, so `{u"f", 20,
// 2500, false, true, false}` is a live file with a FAT chain; reordering the fields would change
// the meaning of those calls without always failing to compile. `length` is in bytes, and `in_use
// = false` makes the set a deleted one.
struct SetSpec {
    std::u16string name;
    std::uint32_t first = 0;
    std::uint64_t length = 0;
    bool directory = false;
    bool in_use = true;
    bool no_fat_chain = true;
};

// File entry, stream extension and as many file-name entries as the name needs.
Entries file_set(const SetSpec& s) {
    namespace file = scan::exfat_file;
    namespace stream = scan::exfat_stream;
    namespace name = scan::exfat_name;
    constexpr std::size_t type = scan::exfat_entry::entry_type;
    // Rounds up, so a partly filled last entry still counts: at 15 units per entry, the 18 units
    // of "crossing-the-end-x" need two name entries and the set has four entries. An empty name
    // gives none, leaving a set of two.
    const std::size_t name_entries = (s.name.size() + name::units_per_entry - 1) / name::units_per_entry;
    // Everything starts at zero and only the fields set below are filled in. The set checksum and
    // the name hash therefore stay zero, and the tests that expect these sets to be listed rely on
    // the parser not rejecting them for that.
    Entries set(2 + name_entries, Entry{});
    // Deletion in exFAT clears only the in-use bit of each entry's type and leaves the rest of the
    // entry as it was, so a deleted set differs from a live one in nothing but the types.
    const std::uint8_t used = s.in_use ? scan::exfat_entry::in_use : 0x00;
    set[0][type] = file::type | used;
    // Counts the entries after the File entry: the stream extension plus the name entries, so 2
    // for a short name.
    set[0][file::secondary_count] = static_cast<std::uint8_t>(1 + name_entries);
    set[0][file::file_attributes] = s.directory ? file::attr_directory : file::attr_archive;
    set[1][type] = stream::type | used;
    // With this flag the clusters are one contiguous run and the FAT says nothing about them.
    // Without it the clusters must be chained with `link`, except where a test wants the chain
    // missing.
    const std::uint8_t contiguous = s.no_fat_chain ? stream::flag_no_fat_chain : 0;
    set[1][stream::flags] = static_cast<std::uint8_t>(stream::flag_allocation_possible | contiguous);
    set[1][stream::name_length] = static_cast<std::uint8_t>(s.name.size());
    put64(&set[1][stream::valid_data_length], s.length);
    put32(&set[1][stream::first_cluster], s.first);
    put64(&set[1][stream::data_length], s.length);
    for (std::size_t i = 0; i < s.name.size(); ++i) {
        // Unit i goes into name entry i / 15 at position i % 15. Unit 15, the sixteenth, is
        // therefore the first one of the second name entry, `set[3]`.
        Entry& e = set[2 + i / name::units_per_entry];
        e[type] = name::type | used;
        put16(&e[name::file_name + 2 * (i % name::units_per_entry)], s.name[i]);
    }
    return set;
}

// Joins sets in the order they will lie on disk. The left side is taken by value, so a chain of
// `+` extends its own copy and leaves named operands such as `after` unchanged.
Entries operator+(Entries a, const Entries& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Neither argument is checked against the volume, which lets tests claim a bitmap that is too
// short (2 bytes) or absurdly long (2^60 bytes).
Entries bitmap_entry(std::uint32_t first, std::uint64_t length) {
    namespace bitmap = scan::exfat_bitmap;
    Entry e{};
    e[scan::exfat_entry::entry_type] = scan::exfat_entry::in_use | bitmap::type;
    put32(&e[bitmap::first_cluster], first);
    put64(&e[bitmap::data_length], length);
    return {e};
}

// Filler slots of type 0. They push the following set to a chosen slot and, written over an
// existing entry, erase it.
Entries blank(std::size_t n) { return Entries(n, Entry{}); }

// A small exFAT volume: 512-byte sectors, the FAT from sector 1, the bitmap in cluster 2 and
// the root directory in cluster 3 (unless moved), nothing else filled in.
class CraftedVolume {
public:
    // Lays out a volume that parses as an empty root. Tests then change it through `link`, `write`
    // and `set_in_use`, or by poking at `boot()` and `bytes()`. Nothing ties these together:
    // writing a file's set neither chains its clusters nor marks them in the bitmap, so each test
    // states just the disagreement it needs.
    explicit CraftedVolume(std::uint32_t clusters = 64, std::uint8_t spc_shift = 0)
        : clusters_(clusters), spc_shift_(spc_shift) {
        // The FAT has two entries more than there are clusters, because cluster numbers start at
        // 2. 64 clusters need 66 * 4 = 264 bytes, one sector; 300 need 1208 bytes, three sectors;
        // 1000 need 4008 bytes, eight sectors.
        fat_length_ = static_cast<std::uint32_t>(((clusters + 2) * 4 + 511) / 512);
        heap_offset_ = 1 + fat_length_;
        // The image ends exactly at the end of the last cluster, so a read past the heap is also a
        // read past the source.
        bytes_.assign(heap_offset_ * 512 + std::uint64_t{clusters} * cluster_size(), 0);
        namespace layout = scan::exfat_boot;
        std::uint8_t* b = bytes_.data();
        b[layout::jump] = 0xEB;
        b[layout::jump + 1] = 0x76;
        b[layout::jump + 2] = 0x90;
        std::memcpy(b + layout::file_system_name, "EXFAT   ", 8);
        put32(b + layout::fat_offset, 1);
        put32(b + layout::fat_length, fat_length_);
        put32(b + layout::heap_offset, heap_offset_);
        put32(b + layout::cluster_count, clusters);
        put32(b + layout::root_cluster, 3);
        b[layout::bytes_per_sector_shift] = 9;
        b[layout::sectors_per_cluster_shift] = spc_shift;
        b[layout::number_of_fats] = 1;
        b[layout::signature] = layout::signature_first;
        b[layout::signature + 1] = layout::signature_second;
        // Entries 0 and 1 belong to no cluster and hold the fixed values the format gives them;
        // the first real chain entry is that of cluster 2.
        fat(0, 0xFFFFFFF8);
        fat(1, 0xFFFFFFFF);
        link({2});
        link({3});
        set_in_use(2);
        set_in_use(3);
        // One bit per cluster, rounded up to whole bytes: 8 bytes for 64 clusters. The entry takes
        // slot 0 of the root, which is why tests put their own sets in from slot 1 and overwrite
        // slot 0 to change or remove the bitmap.
        write({3}, 0, bitmap_entry(2, (clusters + 7) / 8));
    }

    std::uint64_t cluster_size() const { return std::uint64_t{512} << spc_shift_; }
    // Cluster 2 is the first of the heap. With 64 clusters the heap starts at sector 2, so cluster
    // 10 lies at 1024 + 8 * 512 = 5120. It uses the layout the volume was built with, not the boot
    // sector bytes, so it stays right after a test has altered those. `c` must be at least 2, or
    // the unsigned subtraction wraps.
    std::uint64_t cluster_offset(std::uint32_t c) const { return heap_offset_ * 512ull + (c - 2ull) * cluster_size(); }
    std::uint8_t* boot() { return bytes_.data(); }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

    // The FAT starts at sector 1, byte 512, with four bytes per entry. This changes one entry
    // alone, which is how the tests build loops that `link` would close off.
    void fat(std::uint32_t c, std::uint32_t value) { put32(&bytes_[512 + 4ull * c], value); }
    // Chains the clusters in order, the last one ending the chain.
    void link(std::initializer_list<std::uint32_t> chain) {
        const std::vector<std::uint32_t> c(chain);
        for (std::size_t i = 0; i < c.size(); ++i) fat(c[i], i + 1 < c.size() ? c[i + 1] : 0xFFFFFFFF);
    }
    // Bit 0 of the first bitmap byte stands for cluster 2, so cluster 10 is bit 0 of byte 1. The
    // bitmap is taken to lie in one physical run from cluster 2, which also holds for the large
    // volume whose bitmap goes on into cluster 3.
    void set_in_use(std::uint32_t c) { bytes_[cluster_offset(2) + (c - 2) / 8] |= 1u << ((c - 2) % 8); }
    // Lays entries one after the other from slot `slot` of the first listed cluster, going on
    // into the next listed cluster at each cluster end.
    void write(const std::vector<std::uint32_t>& clusters, std::size_t slot, const Entries& entries) {
        constexpr std::size_t entry_size = scan::exfat_entry::size;
        const std::size_t per_cluster = cluster_size() / entry_size;
        for (const Entry& e : entries) {
            const std::size_t ci = slot / per_cluster;
            // A failed ASSERT leaves only this function, not the calling test, so the test carries
            // on with the entries that did fit and may fail again further down.
            ASSERT_LT(ci, clusters.size()) << "entries overflow the listed clusters";
            const std::uint64_t at = cluster_offset(clusters[ci]) + (slot % per_cluster) * entry_size;
            std::memcpy(&bytes_[at], e.data(), entry_size);
            ++slot;
        }
    }

    ScanResults parse(std::uint32_t source_sector = 512) const {
        std::vector<std::uint8_t> b = bytes_;
        // A source of 4096-byte sectors must hold a whole number of them: the 33792 bytes of the
        // default volume grow to 36864, the added bytes being zero. Working on a copy keeps the
        // volume usable for a second parse.
        b.resize((b.size() + source_sector - 1) / source_sector * source_sector, 0);
        testkit::MemoryBlockSource source(std::move(b), source_sector);
        return scan::ExfatParser().parse(source);
    }

private:
    std::uint32_t clusters_;
    std::uint8_t spc_shift_;
    std::uint32_t fat_length_ = 0;
    std::uint32_t heap_offset_ = 0;
    std::vector<std::uint8_t> bytes_;
};

// Keeps the order in which the parser listed the entries, so comparing the result also checks the
// order of the walk: a folder comes before its contents, and its contents before the folder's next
// sibling.
std::vector<std::string> paths(const ScanResults& r) {
    std::vector<std::string> p;
    for (const auto& e : r.entries) p.push_back(e.path);
    return p;
}

// Returns the first entry with that path, or null. The pointer leads into `r`, which must outlive
// it. Where a path is not certain to be listed, assert on the pointer before using it.
const ScanEntry* find(const ScanResults& r, const std::string& path) {
    for (const auto& e : r.entries)
        if (e.path == path) return &e;
    return nullptr;
}

// 16 slots per 512-byte cluster. Slot 0 of the root holds the bitmap entry; four 3-entry sets
// fill slots 1-12 and the 4-entry set at slots 13-16 crosses into the second cluster.
Entries sets_crossing_a_cluster_end() {
    return file_set({u"a"}) + file_set({u"b"}) + file_set({u"c"}) + file_set({u"d"}) +
           file_set({u"crossing-the-end-x", 20, 100}) + file_set({u"after"});
}

// A set that starts in one directory cluster and ends in the next must be read as one, wherever
// the next cluster lies and whether the FAT or the contiguous flag leads to it.
TEST(ExfatParser, EntrySetsContinueIntoTheNextClusterOfTheDirectory) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> root_chain;  // empty: the sets are in contiguous /sub
    };
    for (const Case& c : {Case{"root chained to the adjacent cluster", {3, 4}},
                          Case{"root chained to a distant cluster", {3, 9}}, Case{"contiguous subdirectory", {}}}) {
        SCOPED_TRACE(c.what);
        CraftedVolume v;
        std::string prefix;
        if (!c.root_chain.empty()) {
            // Same effect as linking 3 to the second cluster, written in two steps because `link`
            // takes a braced list and the chain here is a vector.
            v.fat(3, c.root_chain[1]);
            v.link({c.root_chain[1]});
            v.write(c.root_chain, 1, sets_crossing_a_cluster_end());
            // What lies physically after cluster 3 is not the directory's unless chained.
            if (c.root_chain[1] != 4) v.write({4}, 0, file_set({u"stray"}));
        } else {
            // 1024 bytes make clusters 10 and 11 the directory's. Their FAT entries stay zero, so
            // the parser gets to cluster 11 only by honouring the contiguous flag.
            v.write({3}, 1, file_set({u"sub", 10, 1024, true}));
            // Starts at slot 1 so that the long set crosses the cluster end at the same place as
            // in the root. Slot 0 stays blank, which must not end the walk.
            v.write({10, 11}, 1, sets_crossing_a_cluster_end());
            prefix = "/sub";
        }
        const ScanResults r = v.parse();
        EXPECT_EQ(r.file_system, "exFAT");
        std::vector<std::string> want;
        if (!prefix.empty()) want.push_back(prefix);
        for (const char* n : {"a", "b", "c", "d", "crossing-the-end-x", "after"}) want.push_back(prefix + "/" + n);
        EXPECT_EQ(paths(r), want);
        const ScanEntry* x = find(r, prefix + "/crossing-the-end-x");
        ASSERT_TRUE(x);
        // The size is the recorded 100 bytes, the inode is the set's first cluster, and the data
        // is one extent from that cluster.
        EXPECT_EQ(x->size, 100u);
        EXPECT_EQ(x->inode, 20u);
        ASSERT_EQ(x->extents.size(), 1u);
        EXPECT_EQ(x->extents[0].offset, v.cluster_offset(20));
    }
}

// The counterpart of the test above: the last of the set's entries is intact on disk but outside
// the directory. A set that is incomplete within the directory must not be completed from the
// neighbouring cluster.
TEST(ExfatParser, EntrySetRunningPastTheDirectorysLastClusterIsDropped) {
    struct Case {
        const char* what;
        bool contiguous;
    };
    for (const Case& c : {Case{"chained root", false}, Case{"contiguous subdirectory", true}}) {
        SCOPED_TRACE(c.what);
        CraftedVolume v;
        const Entries sets = file_set({u"a"}) + file_set({u"b"}) + file_set({u"c"}) + file_set({u"d"}) +
                             file_set({u"crossing-the-end-x", 20, 100});
        std::string prefix;
        std::uint32_t dir = 3;
        if (c.contiguous) {
            // 512 bytes are a single cluster, so the directory ends with cluster 10. In the root
            // case it is the chain that ends, at cluster 3.
            v.write({3}, 1, file_set({u"sub", 10, 512, true}));
            dir = 10;
            prefix = "/sub";
        }
        // The set's last entry lands in the physically next cluster, which is not the directory's.
        v.write({dir, dir + 1}, 1, sets);
        const ScanResults r = v.parse();
        std::vector<std::string> want;
        if (!prefix.empty()) want.push_back(prefix);
        for (const char* n : {"a", "b", "c", "d"}) want.push_back(prefix + "/" + n);
        EXPECT_EQ(paths(r), want);
    }
}

// After a broken set the parser must go on at the entry after the File entry and not trust the
// secondary count. The lone File entry at slot 4 claims two secondaries; skipping them would
// swallow the File entry and stream extension of "next" at slots 5 and 6 and lose it.
TEST(ExfatParser, SetWithoutStreamExtensionIsSkippedAndScanningResumesAtTheNextEntry) {
    CraftedVolume v;
    Entries broken = file_set({u"broken"});
    broken[1][0] = 0xC1;  // a file-name entry where the stream extension belongs
    Entries lone_file = {file_set({u"lone"})[0]};
    // The lone File entry claims two secondaries; the next set starts right after it.
    v.write({3}, 1, broken + lone_file + file_set({u"next"}) + blank(2) + file_set({u"last"}));
    EXPECT_EQ(paths(v.parse()), (std::vector<std::string>{"/next", "/last"}));
}

TEST(ExfatParser, NamesTakeTheirRecordedLengthFromConsecutiveNameEntries) {
    struct Case {
        const char* what;
        std::u16string stored;
        int recorded_length;  // -1: the stored length
        std::string want;
    };
    const std::u16string twenty = u"abcdefghijklmnopqrst";
    const std::string twenty_ascii = "abcdefghijklmnopqrst";
    // The surrogate pair split over two entries has its high half as unit 14, the last of the
    // first name entry, and its low half as the first unit of the second, so units must be joined
    // before they are converted. A lone surrogate becomes U+FFFD, EF BF BD in UTF-8; that literal
    // is split because "\xBDb" would be read as one longer escape.
    for (const Case& c : {
             Case{"20 units over two entries", twenty, -1, twenty_ascii},
             Case{"non-ASCII units and a surrogate pair as UTF-8", u"\u00c5\U0001F600x-\u65e5", -1,
                  "\xC3\x85\xF0\x9F\x98\x80x-\xE6\x97\xA5"},
             Case{"a lone surrogate", std::u16string{u'a', 0xDC00, u'b'}, -1,
                  "a\xEF\xBF\xBD"
                  "b"},
             Case{"a pair across two name entries", std::u16string(14, u'a') + u"\U0001F600", -1,
                  std::string(14, 'a') + "\xF0\x9F\x98\x80"},
             Case{"recorded length shorter than stored", twenty, 16, "abcdefghijklmnop"},
         }) {
        SCOPED_TRACE(c.what);
        CraftedVolume v;
        Entries set = file_set({c.stored, 20, 10});
        // Overrides only the stream extension's name length. With 16 recorded of 20 stored units,
        // the name takes all 15 of the first entry and one of the second; the rest is ignored.
        if (c.recorded_length >= 0)
            set[1][scan::exfat_stream::name_length] = static_cast<std::uint8_t>(c.recorded_length);
        // The name entries' types are not checked.
        if (set.size() > 3) set[3][scan::exfat_entry::entry_type] = 0x00;
        v.write({3}, 1, set);
        const ScanResults r = v.parse();
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].name, c.want);
        EXPECT_EQ(r.entries[0].path, "/" + c.want);
    }
}

// A set whose name cannot be used (none, one cut short, units the format forbids in a name)
// never becomes an entry named "" standing for its folder: with data to recover it is listed
// among the orphans, at the place it was found, under a name made from its first cluster;
// otherwise it is left out. A folder named so is still walked.
TEST(ExfatParser, SetsWithoutAUsableNameAreListedUnderAMadeUpNameOrLeftOut) {
    // Where the set lies: in the root, in the folder /sub, or in a folder that has no name itself.
    enum class In { Root, Sub, NamelessFolder };
    struct Case {
        const char* what;
        std::u16string name;
        // Lets the stream extension claim a length the name entries don't bear out: two entries
        // hold at most 30 units, so a claim of 40 cannot be met.
        int recorded_length;  // -1: the stored length
        std::uint32_t first;
        std::uint64_t length;
        bool directory;
        In in;
        std::vector<std::string> want;
    };
    const std::u16string twenty = u"abcdefghijklmnopqrst";
    // The made-up name uses the first cluster, so "Unnamed-20" is the set at cluster 20. Below a
    // named folder the path is repeated under /Orphaned, as in "/Orphaned/sub/Unnamed-20"; below a
    // folder that is itself an orphan it simply continues that orphan's path. The name with a 0
    // inside needs its length given, or the string would end at "ab".
    const Case cases[] = {
        {"empty, with data", u"", -1, 20, 10, false, In::Root, {"/Orphaned/Unnamed-20"}},
        {"empty, without data", u"", -1, 0, 0, false, In::Root, {}},
        {"empty, a file of size 0 with a cluster", u"", -1, 20, 0, false, In::Root, {}},
        {"recorded length beyond the name entries", twenty, 40, 20, 10, false, In::Root, {"/Orphaned/Unnamed-20"}},
        {"a unit 0 inside", std::u16string(u"ab\0cd", 5), -1, 20, 10, false, In::Root, {"/Orphaned/Unnamed-20"}},
        {"a slash", u"a/b", -1, 20, 10, false, In::Root, {"/Orphaned/Unnamed-20"}},
        {"a dot", u".", -1, 20, 10, false, In::Root, {"/Orphaned/Unnamed-20"}},
        {"two dots", u"..", -1, 20, 10, false, In::Root, {"/Orphaned/Unnamed-20"}},
        {"three dots are a name", u"...", -1, 20, 10, false, In::Root, {"/..."}},
        {"an empty folder name", u"", -1, 10, 512, true, In::Root, {"/Orphaned/Unnamed-10", "/Orphaned/Unnamed-10/inner"}},
        {"an empty folder name without a cluster", u"", -1, 0, 0, true, In::Root, {}},
        {"empty, in a folder", u"", -1, 20, 10, false, In::Sub, {"/sub", "/Orphaned/sub/Unnamed-20"}},
        {"empty, in a folder without a name", u"", -1, 20, 10, false, In::NamelessFolder,
         {"/Orphaned/Unnamed-11", "/Orphaned/Unnamed-11/Unnamed-20"}},
    };
    // Gives an empty name a blank name entry, so the set has its full three entries and the name
    // alone is what is wrong with it. `file_set` would otherwise leave just the File entry and the
    // stream extension.
    const auto nameless = [](SetSpec shape) {
        Entries set = file_set(shape);
        if (shape.name.empty()) set.push_back(Entry{});  // a name entry of nothing
        // Recounted after the push: 2 secondaries for the padded set. For a set with a name this
        // is the count it already had.
        set[0][scan::exfat_file::secondary_count] = static_cast<std::uint8_t>(set.size() - 1);
        return set;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CraftedVolume v;
        Entries set = nameless({c.name, c.first, c.length, c.directory});
        if (c.recorded_length >= 0)
            set[1][scan::exfat_stream::name_length] = static_cast<std::uint8_t>(c.recorded_length);
        // Goes into the root right behind the tested set or its folder, in every case. It shows
        // that an unusable name doesn't throw off the reading of what follows.
        const Entries after = file_set({u"after", 30, 5});
        switch (c.in) {
        case In::Root: v.write({3}, 1, set + after); break;
        case In::Sub: v.write({3}, 1, file_set({u"sub", 11, 512, true}) + after); break;
        case In::NamelessFolder: v.write({3}, 1, nameless({u"", 11, 512, true}) + after); break;
        }
        // The folder cases point at cluster 11, which is filled here; in the root case the set is
        // already in place.
        if (c.in != In::Root) v.write({11}, 0, set);
        // Written in each case but reachable only through a folder at cluster 10, the nameless one
        // whose contents must still be listed.
        v.write({10}, 0, file_set({u"inner", 31, 5}));
        const ScanResults r = v.parse();
        std::vector<std::string> want = c.want;
        want.push_back("/after");  // the next set is read as ever
        EXPECT_EQ(paths(r), want);
        for (const ScanEntry& e : r.entries) EXPECT_FALSE(e.name.empty());
    }
}

// In exFAT a type of 0 marks the end of a directory, but the parser reads on to the directory's
// last cluster. The gaps are slots 4-8 and 12-20, the second one crossing the cluster end at slot
// 16, so neither a gap within a cluster nor one across two may stop the walk.
TEST(ExfatParser, ZeroEntryTypesDoNotEndTheWalk) {
    CraftedVolume v;
    v.fat(3, 4);
    v.link({4});
    v.write({3, 4}, 1, file_set({u"first"}) + blank(5) + file_set({u"second"}) + blank(9) + file_set({u"third"}));
    EXPECT_EQ(paths(v.parse()), (std::vector<std::string>{"/first", "/second", "/third"}));
}

// Extents cover whole clusters: the 2500 bytes of "frag" take five clusters, listed as 1024 + 1536
// = 2560 bytes, and "one-byte" still gets 512. Adjacent chain clusters are merged into one extent.
TEST(ExfatParser, LiveFileExtents) {
    CraftedVolume v;
    v.link({20, 21, 30, 31, 32});  // fragmented: two runs
    v.link({40, 41, 42});          // longer than its file's two clusters
    // These five sets fill slots 1-15, the rest of the root's only cluster. One more needs a
    // second cluster listed here and chained to cluster 3.
    v.write({3}, 1,
            file_set({u"one-byte", 12, 1}) + file_set({u"frag", 20, 2500, false, true, false}) +
                file_set({u"cut", 40, 1024, false, true, false}) + file_set({u"empty", 0, 0}) +
                file_set({u"empty-chained", 0, 0, false, true, false}));
    const ScanResults r = v.parse();
    struct Want {
        const char* path;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
    };
    // "cut" has three chained clusters but only 1024 bytes, so the size ends its extents and
    // cluster 42 is left out. An empty file has no extents, with or without the contiguous flag.
    for (const Want& w :
         {Want{"/one-byte", {{v.cluster_offset(12), 512}}},
          Want{"/frag", {{v.cluster_offset(20), 1024}, {v.cluster_offset(30), 1536}}},
          Want{"/cut", {{v.cluster_offset(40), 1024}}}, Want{"/empty", {}}, Want{"/empty-chained", {}}}) {
        SCOPED_TRACE(w.path);
        const ScanEntry* e = find(r, w.path);
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->deleted);
        EXPECT_EQ(e->recoverability, Recoverability::NotDeleted);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
        for (const auto& x : e->extents) got.emplace_back(x.offset, x.length);
        EXPECT_EQ(got, w.extents);
    }
}

TEST(ExfatParser, GradesDeletedFilesByTheBitmapBitsOfTheirGuessedClusters) {
    // Mostly a deleted file at cluster 10 with three clusters of data: bitmap bits 8, 9 and 10.
    struct Case {
        const char* what;
        std::vector<std::uint32_t> in_use;
        std::uint64_t bitmap_length;  // 0: no bitmap entry
        std::uint32_t first;
        std::uint64_t size;
        Recoverability want;
    };
    // 1100 bytes need three clusters. The free case marks clusters 9 and 13, the neighbours on
    // both sides, to catch a check that is off by one. With a 2-byte bitmap only clusters 2-17
    // have a bit, so a file at 16-18 has its last cluster beyond the end, and that counts as in
    // use. With no bitmap entry the marked bits are not found and the file is graded free.
    for (const Case& c : {
             Case{"all three free", {9 + 4, 9}, 8, 10, 1100, Recoverability::ClustersFree},
             Case{"third in use", {12}, 8, 10, 1100, Recoverability::ClustersReused},
             Case{"first in use", {10}, 8, 10, 1100, Recoverability::ClustersReused},
             Case{"bitmap ends before the third", {}, 2, 16, 1100, Recoverability::ClustersReused},
             Case{"no bitmap", {10, 11, 12}, 0, 10, 1100, Recoverability::ClustersFree},
             Case{"no size", {10}, 8, 10, 0, Recoverability::ClustersFree},
             Case{"no first cluster", {}, 8, 0, 1100, Recoverability::ClustersFree},
         }) {
        SCOPED_TRACE(c.what);
        CraftedVolume v;
        for (auto k : c.in_use) v.set_in_use(k);
        // Written to slot 0, this replaces the bitmap entry the volume was made with; the blank
        // one removes it, while the bits in cluster 2 stay.
        Entries root = c.bitmap_length ? bitmap_entry(2, c.bitmap_length) : blank(1);
        // The deleted file has no contiguous flag and its FAT entries are zero, so there is no
        // chain to follow. The expected extent is therefore a guess: one contiguous run from the
        // first cluster.
        v.write({3}, 0, root + file_set({u"gone.bin", c.first, c.size, false, false, false}));
        const ScanResults r = v.parse();
        ASSERT_EQ(r.entries.size(), 1u);
        const ScanEntry& e = r.entries[0];
        EXPECT_TRUE(e.deleted);
        EXPECT_EQ(e.recoverability, c.want);
        // Without a first cluster or a size there is nothing to guess from and no extent is
        // expected. The condition also keeps `cluster_offset` from being called with cluster 0.
        if (c.first >= 2 && c.size > 0) {
            ASSERT_EQ(e.extents.size(), 1u);
            EXPECT_EQ(e.extents[0].offset, v.cluster_offset(c.first));
            EXPECT_EQ(e.extents[0].length, 3 * 512u);
        } else {
            EXPECT_TRUE(e.extents.empty());
        }
    }
}

// A deleted directory /old over clusters 10 and 11 (its sets in both), holding a file whose
// own flag still says in use, a file with a reused cluster and a deleted subdirectory; beside
// it a live /kept in cluster 12.
void craft_deleted_tree(CraftedVolume& v, std::uint32_t old_first = 10) {
    // `old_first` changes only where /old points; its sets stay in clusters 10 and 11. The root
    // then holds /old at slots 1-3 and /kept at 4-6, and tests that patch the tree count on these
    // slots.
    v.write({3}, 1, file_set({u"old", old_first, 1024, true, false}) + file_set({u"kept", 12, 512, true}));
    v.set_in_use(12);
    // The three sets take slots 0-8 and the blanks 9-15, so "c.txt" begins exactly at cluster 11.
    // Tests that spoil cluster 11 can then expect to lose that file and nothing else.
    v.write({10, 11}, 0,
            file_set({u"a.txt", 20, 5}) + file_set({u"b.bin", 21, 600, false, false}) +
                file_set({u"sub", 30, 512, true, false}) + blank(7) + file_set({u"c.txt", 23, 5, false, false}));
    v.set_in_use(22);  // b.bin's second cluster
    v.write({30}, 0, file_set({u"deep.txt", 24, 5, false, false}));
    v.write({12}, 0, file_set({u"child-of-kept", 25, 5}));
}

TEST(ExfatParser, DeletedDirectoryIsEnteredWhileItsClustersAreFreeAndHoldEntries) {
    CraftedVolume v;
    craft_deleted_tree(v);
    const ScanResults r = v.parse();
    // /old's contents, including those of its subdirectory, come before /kept: a deleted directory
    // is walked at the point where it is met, like a live one.
    EXPECT_EQ(paths(r), (std::vector<std::string>{"/old", "/old/a.txt", "/old/b.bin", "/old/sub", "/old/sub/deep.txt",
                                                  "/old/c.txt", "/kept", "/kept/child-of-kept"}));
    for (const auto& e : r.entries) {
        SCOPED_TRACE(e.path);
        // Deletion is inherited: "a.txt" has its own in-use bit set but is reported as deleted
        // because /old is.
        EXPECT_EQ(e.deleted, e.path.starts_with("/old"));
        if (e.directory && e.deleted) {
            // A deleted directory gets neither a grade nor extents; only the files in it are
            // graded by the bitmap.
            EXPECT_EQ(e.recoverability, Recoverability::Unknown);
            EXPECT_TRUE(e.extents.empty());
        }
    }
    // Graded as deleted files, whatever their own flags say.
    EXPECT_EQ(find(r, "/old/a.txt")->recoverability, Recoverability::ClustersFree);
    // 600 bytes from cluster 21 reach into cluster 22, which is marked in use, so one reused
    // cluster is enough to change the grade.
    EXPECT_EQ(find(r, "/old/b.bin")->recoverability, Recoverability::ClustersReused);
    ASSERT_EQ(find(r, "/old/a.txt")->extents.size(), 1u);
    EXPECT_EQ(find(r, "/old/a.txt")->extents[0].offset, v.cluster_offset(20));
    EXPECT_EQ(find(r, "/kept/child-of-kept")->recoverability, Recoverability::NotDeleted);
}

TEST(ExfatParser, DeletedDirectoryIsNotEnteredWhereItsClustersWereTakenOrOverwritten) {
    const std::vector<std::string> none = {"/old", "/kept", "/kept/child-of-kept"};
    struct Case {
        const char* what;
        void (*craft)(CraftedVolume&);
        std::vector<std::string> want;
    };
    // Entering needs a length, a bitmap, a free first cluster and content that looks like entries.
    // A failure in the second cluster only ends the reading there, so just "c.txt" is lost. Having
    // no bitmap is judged more strictly than for a deleted file, which is graded free in that
    // case; a directory is not entered.
    for (const Case& c : {
             Case{"second cluster in use: read up to it",
                  [](CraftedVolume& v) { v.set_in_use(11); },
                  {"/old", "/old/a.txt", "/old/b.bin", "/old/sub", "/old/sub/deep.txt", "/kept",
                   "/kept/child-of-kept"}},
             Case{"first cluster in use", [](CraftedVolume& v) { v.set_in_use(10); }, none},
             Case{"first cluster overwritten by other data",
                  [](CraftedVolume& v) {
                      std::fill_n(v.bytes().begin() + static_cast<std::ptrdiff_t>(v.cluster_offset(10)), 512, 0x41);
                  },
                  none},
             Case{"second cluster overwritten by other data",
                  [](CraftedVolume& v) {
                      std::fill_n(v.bytes().begin() + static_cast<std::ptrdiff_t>(v.cluster_offset(11)), 512, 0x41);
                  },
                  {"/old", "/old/a.txt", "/old/b.bin", "/old/sub", "/old/sub/deep.txt", "/kept",
                   "/kept/child-of-kept"}},
             Case{"no bitmap to show the clusters free", [](CraftedVolume& v) { v.write({3}, 0, blank(1)); }, none},
             Case{"no length",
                  [](CraftedVolume& v) {
                      // /old's stream extension: slot 2 of the root.
                      const std::uint64_t stream = v.cluster_offset(3) + 2 * scan::exfat_entry::size;
                      // Only the data length is zeroed; the valid data length still says 1024, so
                      // the walk must go by the former.
                      put64(&v.bytes()[stream + scan::exfat_stream::data_length], 0);
                  },
                  none},
         }) {
        SCOPED_TRACE(c.what);
        CraftedVolume v;
        craft_deleted_tree(v);
        // Runs after the tree is built, since the changes overwrite parts of it.
        c.craft(v);
        EXPECT_EQ(paths(v.parse()), c.want);
    }
}

TEST(ExfatParser, DeletedDirectoriesPointingIntoTheTreeAreWalkedOnce) {
    struct Case {
        const char* what;
        std::uint32_t old_first;
        void (*craft)(CraftedVolume&);
        std::vector<std::string> want;
    };
    // In each case /old or /old/sub is still listed; the question is whether it is entered. With
    // /old/sub pointing at cluster 10, "deep.txt" disappears because nothing leads to cluster 30
    // any more. In the last case "child-of-kept" is expected twice, since a walk of a deleted
    // directory must not claim the clusters and so hide the live one.
    for (const Case& c : {
             Case{"deleted directory points back at the root", 3, nullptr, {"/old", "/kept", "/kept/child-of-kept"}},
             Case{"deleted subdirectory points back at its deleted parent",
                  10,
                  [](CraftedVolume& v) {
                      // /old/sub's stream extension: slot 7 of cluster 10.
                      const std::uint64_t stream = v.cluster_offset(10) + 7 * scan::exfat_entry::size;
                      put32(&v.bytes()[stream + scan::exfat_stream::first_cluster], 10);
                  },
                  {"/old", "/old/a.txt", "/old/b.bin", "/old/sub", "/old/c.txt", "/kept", "/kept/child-of-kept"}},
             // The bitmap wrongly shows the live directory's cluster free: the deleted walk may
             // read it, and the live directory is walked all the same.
             Case{"deleted directory met before a live one over the same cluster",
                  12,
                  [](CraftedVolume& v) { v.bytes()[v.cluster_offset(2) + (12 - 2) / 8] &= ~(1u << ((12 - 2) % 8)); },
                  {"/old", "/old/child-of-kept", "/kept", "/kept/child-of-kept"}},
         }) {
        SCOPED_TRACE(c.what);
        CraftedVolume v;
        craft_deleted_tree(v, c.old_first);
        // The first case needs no change beyond `old_first`, so its function pointer is null.
        if (c.craft) c.craft(v);
        EXPECT_EQ(paths(v.parse()), c.want);
    }
}

// A bitmap cluster that can't be read must still take up its 512 * 8 = 4096 bits. Cluster 4500 is
// bit 4498, byte 50 of the second bitmap cluster; if the lost cluster were simply dropped, the bit
// would fall beyond the remaining 113 bytes and "late" would be graded as reused.
TEST(ExfatParser, UnreadableBitmapClusterCountsAsInUseAndLaterBitsKeepTheirPlaces) {
    // 5000 clusters: a bitmap of 625 bytes over clusters 2 and 3; the root moves to cluster 4.
    CraftedVolume v(5000);
    v.link({2, 3});
    v.link({4});
    put32(v.boot() + scan::exfat_boot::root_cluster, 4);
    // Removes the bitmap entry that the constructor put into cluster 3 as the root. The cluster
    // now holds bitmap bits, and the leftover bytes would mark unrelated clusters as in use.
    v.write({3}, 0, blank(1));
    v.set_in_use(4);
    // In the first bitmap cluster's bits (cluster 100) and in the second's (cluster 4500).
    v.write({4}, 0,
            bitmap_entry(2, 625) + file_set({u"early", 100, 512, false, false}) +
                file_set({u"late", 4500, 512, false, false}));
    std::vector<std::uint8_t> bytes = v.bytes();
    testkit::MemoryBlockSource memory(bytes);
    testkit::FaultInjectingBlockSource source(memory);
    source.fail_range(v.cluster_offset(2), 512);
    const ScanResults r = scan::ExfatParser().parse(source);
    ASSERT_EQ(r.entries.size(), 2u);
    // Cluster 100 is never marked in use, so this grade can come only from the failed read.
    EXPECT_EQ(find(r, "/early")->recoverability, Recoverability::ClustersReused);
    EXPECT_EQ(find(r, "/late")->recoverability, Recoverability::ClustersFree);
}

TEST(ExfatParser, DirectoryLoopsAreWalkedOnce) {
    struct Case {
        const char* what;
        void (*craft)(CraftedVolume&);
        std::vector<std::string> want;
    };
    // A directory that leads to clusters already walked is listed itself but not entered again. In
    // the last case /a covers clusters 10 and 11, with "g" in the first slot of 11, so /b at
    // cluster 11 stays empty.
    for (const Case& c : {
             Case{"root chain loops",
                  [](CraftedVolume& v) {
                      v.fat(3, 4);
                      v.fat(4, 3);
                      // "y" lands in slot 3 of cluster 4: seeing it once shows that the chain was
                      // followed, and seeing nothing twice that it was stopped on its return to
                      // cluster 3.
                      v.write({3, 4}, 1, file_set({u"x"}) + blank(15) + file_set({u"y"}));
                  },
                  {"/x", "/y"}},
             Case{"subdirectory chain loops on itself",
                  [](CraftedVolume& v) {
                      // The length is 0, yet the directory is read: a live chained directory is
                      // followed by its FAT chain alone. A deleted directory without a length is
                      // not entered.
                      v.write({3}, 1, file_set({u"d", 10, 0, true, true, false}));
                      v.fat(10, 10);
                      v.write({10}, 0, file_set({u"f"}));
                  },
                  {"/d", "/d/f"}},
             Case{"subdirectory points back at the root",
                  [](CraftedVolume& v) {
                      v.write({3}, 1, file_set({u"up", 3, 512, true}) + file_set({u"z"}));
                  },
                  {"/up", "/z"}},
             Case{"grandchild points back at its parent",
                  [](CraftedVolume& v) {
                      v.write({3}, 1, file_set({u"p", 10, 512, true}));
                      // "f" comes after the set that loops, so it also shows that refusing to
                      // enter "q" doesn't end the reading of "p".
                      v.write({10}, 0, file_set({u"q", 10, 512, true}) + file_set({u"f"}));
                  },
                  {"/p", "/p/q", "/p/f"}},
             Case{"two directories over the same clusters",
                  [](CraftedVolume& v) {
                      v.write({3}, 1, file_set({u"a", 10, 1024, true}) + file_set({u"b", 11, 512, true}));
                      v.write({10, 11}, 0, file_set({u"f"}) + blank(13) + file_set({u"g"}));
                  },
                  {"/a", "/a/f", "/a/g", "/b"}},
         }) {
        SCOPED_TRACE(c.what);
        CraftedVolume v;
        c.craft(v);
        EXPECT_EQ(paths(v.parse()), c.want);
    }
}

// Depth has no bound: 300 nested directories are all entered (level k in cluster 9 + k).
TEST(ExfatParser, SubdirectoriesAreEnteredAtAnyDepth) {
    constexpr std::uint32_t kLevels = 300;
    // The deepest directory lies in cluster 309, and the clusters go up to 321.
    CraftedVolume v(kLevels + 20);
    v.write({3}, 1, file_set({u"L1", 10, 512, true}));
    for (std::uint32_t k = 1; k < kLevels; ++k) {
        const std::string name = "L" + std::to_string(k + 1);
        // Cluster 9 + k is directory Lk and holds the set of L(k+1), whose own cluster is 10 + k;
        // cluster 10 holds L2, which points at 11. The names are plain ASCII, so copying them char
        // by char gives valid UTF-16.
        v.write({9 + k}, 0, file_set({std::u16string(name.begin(), name.end()), 10 + k, 512, true}));
    }
    const ScanResults r = v.parse();
    ASSERT_EQ(r.entries.size(), kLevels);
    // Each directory has a single child, so entry i must lie i + 1 levels deep: the first path has
    // one slash, the last 300.
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
        const std::string& p = r.entries[i].path;
        EXPECT_EQ(std::count(p.begin(), p.end(), '/'), static_cast<std::ptrdiff_t>(i + 1)) << p;
    }
    EXPECT_EQ(r.entries.back().name, "L300");
}

TEST(ExfatParser, BootSectorValidity) {
    // valid: parsed; otherwise the probe recognises the signature alone (recognised) and the
    // parse names the field (damaged).
    struct Case {
        const char* what;
        void (*mutate)(std::vector<std::uint8_t>&);
        bool valid;
        bool recognised = true;
        const char* damaged = "";
    };
    namespace layout = scan::exfat_boot;
    using Sector = std::vector<std::uint8_t>;
    // The limits are tested on both sides where they matter. Sector shifts 8 and 13 fall just
    // outside the accepted 9 to 12, and the two shifts together may reach 25, a 32 MiB cluster: 12
    // + 13 and 9 + 16 pass, 12 + 14 and 9 + 17 do not.
    for (const Case& c : {
             Case{"as made", [](Sector&) {}, true},
             Case{"shorter than a sector", [](Sector& b) { b.resize(511); }, false, false},
             Case{"no 55 AA", [](Sector& b) { b[layout::signature + 1] = 0; }, false, false},
             Case{"other name", [](Sector& b) { std::memcpy(&b[layout::file_system_name], "NTFS    ", 8); }, false,
                  false},
             Case{"name without its spaces", [](Sector& b) { b[layout::file_system_name + 7] = 0; }, false, false},
             Case{"256-byte sectors", [](Sector& b) { b[layout::bytes_per_sector_shift] = 8; }, false, true,
                  "the bytes per sector shift is 8"},
             Case{"8192-byte sectors", [](Sector& b) { b[layout::bytes_per_sector_shift] = 13; }, false, true,
                  "the bytes per sector shift is 13"},
             Case{"4096-byte sectors, 32 MiB clusters",
                  [](Sector& b) {
                      b[layout::bytes_per_sector_shift] = 12;
                      b[layout::sectors_per_cluster_shift] = 13;
                  },
                  true},
             Case{"4096-byte sectors, 64 MiB clusters",
                  [](Sector& b) {
                      b[layout::bytes_per_sector_shift] = 12;
                      b[layout::sectors_per_cluster_shift] = 14;
                  },
                  false, true, "the sectors per cluster shift is 14"},
             Case{"512-byte sectors, 32 MiB clusters", [](Sector& b) { b[layout::sectors_per_cluster_shift] = 16; },
                  true},
             Case{"512-byte sectors, 64 MiB clusters", [](Sector& b) { b[layout::sectors_per_cluster_shift] = 17; },
                  false, true, "the sectors per cluster shift is 17"},
             Case{"cluster shift 255", [](Sector& b) { b[layout::sectors_per_cluster_shift] = 255; }, false, true,
                  "the sectors per cluster shift is 255"},
             Case{"no clusters", [](Sector& b) { put32(&b[layout::cluster_count], 0); }, false, true,
                  "the cluster count is 0"},
             Case{"root cluster 1", [](Sector& b) { put32(&b[layout::root_cluster], 1); }, false, true,
                  "the root folder's cluster is 1"},
             Case{"root cluster 0", [](Sector& b) { put32(&b[layout::root_cluster], 0); }, false, true,
                  "the root folder's cluster is 0"},
             Case{"no FATs", [](Sector& b) { b[layout::number_of_fats] = 0; }, false, true, "the number of FATs is 0"},
         }) {
        SCOPED_TRACE(c.what);
        CraftedVolume v;
        v.write({3}, 1, file_set({u"f", 10, 5}));
        std::vector<std::uint8_t> bytes = v.bytes();
        c.mutate(bytes);
        testkit::MemoryBlockSource source(bytes);
        scan::ExfatParser parser;
        // The probe accepts a damaged boot sector as long as the signature and name match, so the
        // parse can report which field is wrong instead of the volume going unrecognised.
        EXPECT_EQ(parser.probe(source), c.valid || c.recognised);
        const ScanResults r = parser.parse(source);
        EXPECT_EQ(r.file_system, "exFAT");
        if (!c.valid) {
            EXPECT_TRUE(r.entries.empty());
            // For an unrecognised sector only the empty list is checked, not the outcome.
            if (c.recognised) {
                EXPECT_EQ(r.outcome, scan::ScanOutcome::DamagedField);
                EXPECT_EQ(r.damaged_field, c.damaged);
            }
        }
        // Entries are checked for the unchanged volume alone, because the other valid cases change
        // the cluster size and the root is then no longer where it was written. The match is on
        // the label: renaming that case would silently skip these checks.
        if (std::string(c.what) == "as made") {
            EXPECT_EQ(paths(r), std::vector<std::string>{"/f"});
            EXPECT_EQ(scan::detect_file_system(scan::create_default_parsers(), source), "exFAT");
        }
    }
}

TEST(ExfatParser, FatAndBitmapAreReadOnlyAsFarAsTheClustersNeedAndTheSourceReaches) {
    struct Case {
        const char* what;
        void (*mutate)(CraftedVolume&);
        // Upper bound in bytes for a read that starts at the FAT, offset 512. With 100 clusters
        // declared, 102 entries take 408 bytes, so one sector is enough although the FAT has
        // eight.
        std::uint64_t fat_read_limit;  // 0: up to the source's end
        std::uint32_t clusters = 64;   // in the image
    };
    namespace layout = scan::exfat_boot;
    // 66 FAT entries take one sector.
    for (const Case& c : {
             Case{"FAT length of 2^32 - 1 sectors",
                  [](CraftedVolume& v) { put32(v.boot() + layout::fat_length, 0xFFFFFFFF); }, 512},
             Case{"cluster count of 2^32 - 1",
                  [](CraftedVolume& v) { put32(v.boot() + layout::cluster_count, 0xFFFFFFFF); }, 512},
             // 102 entries fill less than a sector of the eight the FAT has.
             Case{"cluster count below what the image holds",
                  [](CraftedVolume& v) { put32(v.boot() + layout::cluster_count, 100); }, 512, 1000},
             Case{"both, and a bitmap of 2^60 bytes",
                  [](CraftedVolume& v) {
                      put32(v.boot() + layout::fat_length, 0xFFFFFFFF);
                      put32(v.boot() + layout::cluster_count, 0xFFFFFFFF);
                      v.write({3}, 0, bitmap_entry(2, 1ull << 60));
                  },
                  0},
         }) {
        SCOPED_TRACE(c.what);
        CraftedVolume v(c.clusters);
        // Two clusters that are not adjacent give two extents, which proves the FAT was really
        // used; a parser that gave up on the FAT would not find cluster 22.
        v.link({20, 22});
        v.write({3}, 1,
                file_set({u"chained", 20, 1024, false, true, false}) + file_set({u"gone", 30, 512, false, false}));
        // Likewise for the bitmap: the deleted file is graded as reused only if the bits were read
        // despite the false sizes.
        v.set_in_use(30);
        c.mutate(v);
        testkit::MemoryBlockSource memory(v.bytes());
        testkit::FaultInjectingBlockSource source(memory);
        const ScanResults r = scan::ExfatParser().parse(source);
        ASSERT_EQ(r.entries.size(), 2u);
        ASSERT_EQ(r.entries[0].extents.size(), 2u);
        EXPECT_EQ(r.entries[0].extents[1].offset, v.cluster_offset(22));
        EXPECT_EQ(r.entries[1].recoverability, Recoverability::ClustersReused);
        // No request may go past the end of the image, whatever the boot sector and the bitmap
        // entry claim.
        for (const auto& q : source.requests()) {
            EXPECT_LE(q.offset + q.length, v.bytes().size());
            if (c.fat_read_limit && q.offset == 512) {
                EXPECT_LE(q.length, c.fat_read_limit);
            }
        }
    }
}

// An unreadable directory cluster costs only its own sets; the directory's later clusters and
// everything else are read as usual.
TEST(ExfatParser, FailedReadsEndOnlyTheirBranch) {
    CraftedVolume v;
    v.link({20, 22, 24});
    v.write({3}, 1,
            file_set({u"bad", 10, 512, true}) + file_set({u"good", 11, 512, true}) +
                file_set({u"chained", 20, 3 * 512, true, true, false}) + file_set({u"contiguous", 30, 3 * 512, true}));
    v.write({10}, 0, file_set({u"lost"}));
    v.write({11}, 0, file_set({u"found"}));
    for (const std::uint32_t c : {20u, 22u, 24u, 30u, 31u, 32u})
        v.write({c}, 0, file_set({u"in-" + std::u16string(1, static_cast<char16_t>('0' + c % 10)), 40, 1}));
    testkit::MemoryBlockSource memory(v.bytes());
    testkit::FaultInjectingBlockSource source(memory);
    // Fails the only cluster of one directory, the middle one of a chained directory and the
    // middle one of a contiguous directory. The chain itself is in the readable FAT, so cluster 24
    // is still reached.
    for (const std::uint32_t c : {10u, 22u, 31u}) source.fail_range(v.cluster_offset(c), 512);
    const ScanResults r = scan::parse_file_system(scan::create_default_parsers(), source);
    EXPECT_EQ(paths(r), (std::vector<std::string>{"/bad", "/good", "/good/found", "/chained", "/chained/in-0",
                                                  "/chained/in-4", "/contiguous", "/contiguous/in-0",
                                                  "/contiguous/in-2"}));
    // Exactly the three clusters are listed as unreadable, and counted as directory data.
    EXPECT_EQ(r.read_failures, (std::vector<dal::ReadFailure>{{v.cluster_offset(10), 512},
                                                              {v.cluster_offset(22), 512},
                                                              {v.cluster_offset(31), 512}}));
    EXPECT_EQ(r.damage.directory_bytes_unread, 3 * 512u);
    // Losing a cluster's content is not a cut: the walk still knew where the directory went on.
    EXPECT_EQ(r.damage.directories_cut, 0u);
}

// The FAT is read around its unreadable sectors: a chain through one stops at the last cluster
// whose entry could be read and its file is graded damaged; chains elsewhere, and everything
// stored contiguously, are listed as usual. With no FAT sector readable at all, the
// contiguous directories and files are still all there.
TEST(ExfatParser, UnreadableFatSectorsCostOnlyTheChainsThroughThem) {
    // 300 clusters: FAT sector 0 holds the entries of clusters 0-127, sector 1 those of 128-255.
    CraftedVolume v(300);
    // The two chains have their entries in different FAT sectors, 20 and 21 in sector 0 and 130 to
    // 132 in sector 1, so one can be broken without the other.
    v.link({20, 21});
    v.link({130, 131, 132});
    v.write({3}, 1,
            file_set({u"low", 20, 1000, false, true, false}) + file_set({u"high", 130, 1500, false, true, false}) +
                file_set({u"dir", 10, 512, true}) + file_set({u"contiguous", 40, 2000}));
    v.write({10}, 0, file_set({u"inner", 50, 100}));
    testkit::MemoryBlockSource memory(v.bytes());
    const std::vector<std::string> all{"/low", "/high", "/dir", "/dir/inner", "/contiguous"};
    struct Case {
        const char* what;
        std::uint64_t bad_offset, bad_length;
        std::vector<std::string> damaged;
        std::uint64_t fat_bytes_unread;  // of the 4 * 302 bytes the 300 clusters need
        std::uint64_t directories_cut;   // the root's chain, when its entry cannot be read
    };
    // FAT sector 1 is at byte 1024, after the boot sector and FAT sector 0. Losing it costs a full
    // 512 bytes, but losing the whole FAT counts 1208 bytes and not the 1536 of its three sectors,
    // because the tail of the last sector holds no entries in use. The root's own cluster is named
    // by the boot sector, so the root is still read and merely counted as cut.
    const Case cases[] = {
        {"FAT sector 1", 1024, 512, {"/high"}, 512, 0},
        {"the whole FAT", 512, 3 * 512, {"/low", "/high"}, 4 * 302, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::FaultInjectingBlockSource faulty(memory);
        faulty.fail_range(c.bad_offset, c.bad_length);
        const ScanResults r = scan::parse_file_system(scan::create_default_parsers(), faulty);
        EXPECT_EQ(r.outcome, scan::ScanOutcome::Parsed);
        EXPECT_EQ(paths(r), all);
        EXPECT_EQ(r.read_failures, (std::vector<dal::ReadFailure>{{c.bad_offset, c.bad_length}}));
        EXPECT_EQ(r.damage.fat_bytes_unread, c.fat_bytes_unread);
        EXPECT_EQ(r.damage.directories_cut, c.directories_cut);
        EXPECT_EQ(r.damage.directory_bytes_unread, 0u);
        for (const ScanEntry& e : r.entries) {
            const bool damaged = std::count(c.damaged.begin(), c.damaged.end(), e.path) != 0;
            EXPECT_EQ(e.recoverability, damaged ? Recoverability::Damaged : Recoverability::NotDeleted) << e.path;
        }
        // A damaged chain keeps the clusters that could be followed.
        const ScanEntry* high = find(r, "/high");
        ASSERT_NE(high, nullptr);
        // The first cluster comes from the stream extension, so cluster 130 is known even without
        // its FAT entry; the remaining two of the 1500 bytes' three clusters can't be found.
        ASSERT_EQ(high->extents.size(), 1u);
        EXPECT_EQ(high->extents[0].offset, v.cluster_offset(130));
        EXPECT_EQ(high->extents[0].length, 512u);
    }
}

// The FAT at byte 512 and the root at byte 1536 both begin in the middle of a 4096-byte source
// sector, so the parser must read whole source sectors and pick out its part. The result must not
// depend on the source's sector size.
TEST(ExfatParser, VolumeWithSmallerSectorsThanTheSource) {
    // 512-byte sectors and clusters on a drive that reads 4096 bytes at a time.
    CraftedVolume v;
    v.link({20, 25});
    v.write({3}, 1, file_set({u"d", 10, 512, true}) + file_set({u"f", 20, 1000, false, true, false}));
    v.write({10}, 0, file_set({u"inner", 12, 3}));
    const ScanResults small = v.parse(512);
    const ScanResults large = v.parse(4096);
    EXPECT_EQ(paths(large), (std::vector<std::string>{"/d", "/d/inner", "/f"}));
    ASSERT_EQ(small.entries.size(), large.entries.size());
    for (std::size_t i = 0; i < small.entries.size(); ++i) {
        EXPECT_EQ(small.entries[i].extents.size(), large.entries[i].extents.size());
        for (std::size_t k = 0; k < small.entries[i].extents.size(); ++k)
            EXPECT_EQ(small.entries[i].extents[k].offset, large.entries[i].extents[k].offset);
    }
}

TEST(ExfatParser, DirectoryIsReadNoFurtherThan256MiB) {
    // The small volume's boot sector, FAT and root, with 32 MiB clusters: /huge claims a
    // contiguous terabyte from cluster 10.
    CraftedVolume small;
    small.write({3}, 1, file_set({u"huge", 10, 1ull << 40, true}));
    const std::uint64_t heap = small.cluster_offset(2);
    // Raising the cluster shift leaves the heap's start where it is, since that is given in
    // sectors, but moves every cluster after the first: cluster 10 now begins 256 MiB into the
    // heap.
    const auto big_cluster = [heap](std::uint32_t c) { return heap + (c - 2ull) * (32ull << 20); };
    // Twice the limit is there to be read, so reading past it would show.
    testkit::SparseBlockSource source(big_cluster(10) + (512ull << 20));
    std::vector<std::uint8_t> head(small.bytes().begin(), small.bytes().begin() + static_cast<std::ptrdiff_t>(heap));
    // 512 << 16 is 32 MiB, the largest cluster size accepted, so the limit is reached after eight
    // clusters, 10 to 17.
    head[scan::exfat_boot::sectors_per_cluster_shift] = 16;
    source.put(0, head);
    const auto root_at = small.bytes().begin() + static_cast<std::ptrdiff_t>(small.cluster_offset(3));
    source.put(big_cluster(3), std::vector<std::uint8_t>(root_at, root_at + 512));
    // The last set inside the directory's first 256 MiB, and one just past them.
    std::vector<std::uint8_t> sets;
    for (const Entries& s : {file_set({u"in"}), file_set({u"out"})})
        for (const Entry& e : s) sets.insert(sets.end(), e.begin(), e.end());
    const std::uint64_t limit = big_cluster(10) + (256ull << 20);
    // 96 bytes are one set of three 32-byte entries: "in" ends exactly at the limit and "out"
    // begins at it.
    source.put(limit - 96, sets);
    const ScanResults r = scan::ExfatParser().parse(source);
    EXPECT_EQ(paths(r), (std::vector<std::string>{"/huge", "/huge/in"}));
    // The boot sector, the FAT and the root all lie below the limit too, so the bound can be
    // applied to every request and not just those for /huge.
    for (const auto& q : source.requests()) EXPECT_LE(q.offset + q.length, limit);
}

}  // namespace
