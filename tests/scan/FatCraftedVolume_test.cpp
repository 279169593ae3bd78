// The FAT parsers on hand-made volumes: loops, cross-links, damaged parameter blocks, FATs
// that do not fit, failing reads and the grading of deleted files on FAT32; the boot sector
// variants, 12-bit entries and fixed root directory of FAT12 and FAT16.
#include <gtest/gtest.h>

#include "common/ByteReader.h"
#include "dal/ReadExact.h"
#include "scan/FatBootSectorLayout.h"
#include "scan/FatDirEntryLayout.h"
#include "scan/FatParser.h"
#include "scan/ParserSet.h"
#include "tests/scan/CraftedFat.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/SparseBlockSource.h"

using namespace tarnvik;
using scan::Recoverability;
using scan::ScanEntry;
using testkit::CraftedFat;
using testkit::MemoryBlockSource;

namespace {

constexpr std::uint8_t kDir = scan::fat_dir::attr_directory;
constexpr std::uint8_t kFile = 0x20;
constexpr std::uint32_t kEnd = 0x0FFFFFFF;

scan::ScanResults parse(CraftedFat& v) {
    MemoryBlockSource source(v.bytes());
    return scan::FatParser(scan::FatType::Fat32).parse(source);
}

std::vector<std::string> paths_of(const scan::ScanResults& r) {
    std::vector<std::string> p;
    for (const auto& e : r.entries) p.push_back(e.path);
    return p;
}

}  // namespace

TEST(Fat32Crafted, ShortNamesAreBuiltFromTheRawBytes) {
    struct Case {
        std::string raw;  // the 11 name bytes
        std::uint8_t case_flags;
        bool deleted;
        std::string name;
    };
    const Case cases[] = {
        {"FOO     TXT", 0, false, "FOO.TXT"},
        {"A B     C  ", 0, false, "AB.C"},
        {"README  MD ", 0, true, "?EADME.MD"},
        {"NOEXT      ", 0, false, "NOEXT"},
        {"\005BC     TXT", 0, false, "\u03C3BC.TXT"},                            // 0x05 stands for 0xE5, a sigma
        {"\216PFEL   TXT", 0, false, "\u00C4PFEL.TXT"},                          // code page 437: 0x8E is Ä
        {"\xE1\xB0\xFF     TXT", 0, false, "\xC3\x9F\xE2\x96\x91\xC2\xA0.TXT"},  // ß, a shade, no-break space
        {"README  TXT", 0x08, false, "readme.TXT"},
        {"README  TXT", 0x10, false, "README.txt"},
        {"\216PFEL   TXT", 0x18, false, "\u00E4pfel.txt"},  // Ä has a lower case in the code page
        {"\xE1X      TXT", 0x18, false, "\xC3\x9Fx.txt"},   // ß has no upper case there
        {"README  TXT", 0x18, true, "?eadme.txt"},
        {"README  TXT", 0xE7, false, "README.TXT"},  // the other bits mean nothing here
    };
    for (const auto& c : cases) {
        CraftedFat v;
        std::string raw = c.raw;
        if (c.deleted) raw[0] = '\xE5';
        v.put_slot(2, 0, raw, kFile, 0, 0);
        v.bytes()[v.cluster_offset(2) + scan::fat_dir::case_flags] = c.case_flags;
        const auto r = parse(v);
        ASSERT_EQ(r.entries.size(), 1u) << c.name;
        EXPECT_EQ(r.entries[0].name, c.name);
        EXPECT_EQ(r.entries[0].short_name, c.name);
        EXPECT_EQ(r.entries[0].path, "/" + c.name);
        EXPECT_EQ(r.entries[0].deleted, c.deleted);
    }
}

TEST(Fat32Crafted, SlotsThatAreNotEntries) {
    CraftedFat v;
    v.put_slot(2, 0, "LABEL      ", scan::fat_dir::attr_volume_id, 0, 0);
    v.put_slot(2, 1, "\x41l\0o\0n\0g\0.\0", scan::fat_dir::attr_long_name, 0, 0);
    v.put_slot(2, 2, ".          ", kDir, 2, 0);
    v.put_slot(2, 3, "..         ", kDir, 0, 0);
    v.put_slot(2, 4, "KEPT    TXT", kFile, 0, 0);
    // Slot 5 is 0x00: the end of the directory, even though slot 6 looks like an entry.
    v.put_slot(2, 6, "AFTER   TXT", kFile, 0, 0);
    v.bytes()[v.cluster_offset(2) + 5 * scan::fat_dir::size + scan::fat_dir::name] = 0x00;
    const auto r = parse(v);
    EXPECT_EQ(paths_of(r), std::vector<std::string>{"/KEPT.TXT"});
}

// A live file's chain is cut into runs of consecutive clusters, one extent each, in chain
// order; a chain stops at a repeat, an end or bad-cluster mark, a free entry, or a cluster
// without a FAT entry (which is still part of the file).
TEST(Fat32Crafted, LiveFileExtentsFollowTheChain) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> fat;  // entry, value
        std::uint32_t first;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // first cluster, count
    };
    const Case cases[] = {
        {"fragmented", {{10, 11}, {11, 20}, {20, 21}, {21, 22}, {22, 5}, {5, kEnd}}, 10, {{10, 2}, {20, 3}, {5, 1}}},
        {"loop back to start", {{10, 11}, {11, 10}}, 10, {{10, 2}}},
        {"loop onto itself", {{12, 12}}, 12, {{12, 1}}},
        {"bad cluster mark", {{10, 11}, {11, 0x0FFFFFF7}}, 10, {{10, 2}}},
        {"free entry ends it", {{10, 11}, {11, 0}}, 10, {{10, 2}}},
        {"reserved value 1", {{10, 1}}, 10, {{10, 1}}},
        {"high bits ignored", {{10, 0xF000000B}, {11, 0xFFFFFFFF}}, 10, {{10, 2}}},
        {"leaves the FAT", {{10, 5000}}, 10, {{10, 1}, {5000, 1}}},
        {"first cluster past the FAT", {}, 5000, {{5000, 1}}},
        {"first cluster 1", {}, 1, {}},
        {"first cluster is a mark", {}, 0x0FFFFFF8, {}},
    };
    for (const auto& c : cases) {
        CraftedFat v;
        for (auto [n, value] : c.fat) v.set_fat(n, value);
        v.put_slot(2, 0, "FILE    BIN", kFile, c.first, 100'000);
        const auto r = parse(v);
        ASSERT_EQ(r.entries.size(), 1u) << c.what;
        const auto& e = r.entries[0];
        EXPECT_EQ(e.inode, c.first) << c.what;
        EXPECT_EQ(e.recoverability, Recoverability::NotDeleted) << c.what;
        ASSERT_EQ(e.extents.size(), c.runs.size()) << c.what;
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(e.extents[i].offset, v.cluster_offset(c.runs[i].first)) << c.what << " run " << i;
            EXPECT_EQ(e.extents[i].length, c.runs[i].second * v.cluster_size()) << c.what << " run " << i;
            EXPECT_FALSE(e.extents[i].sparse);
        }
    }
}

// Deleted files: one guessed extent of whole clusters from the first cluster, graded by the
// FAT entries of exactly those clusters. 4096-byte clusters, as on a typical stick.
TEST(Fat32Crafted, DeletedFilesAreGradedByTheirGuessedClusters) {
    struct Case {
        const char* what;
        std::uint32_t size, first;
        std::vector<std::uint32_t> in_use;
        bool directory;
        Recoverability grade;
        std::uint64_t extent_length;  // 0: no extent
    };
    const std::uint32_t last = 199;  // the volume's highest cluster with a FAT entry
    const Case cases[] = {
        {"clusters free", 10'000, 100, {}, false, Recoverability::ClustersFree, 12'288},
        {"last guessed cluster in use", 10'000, 100, {102}, false, Recoverability::ClustersReused, 12'288},
        {"in use just after", 10'000, 100, {103}, false, Recoverability::ClustersFree, 12'288},
        {"in use just before", 10'000, 100, {99}, false, Recoverability::ClustersFree, 12'288},
        {"exactly one cluster", 4096, 100, {101}, false, Recoverability::ClustersFree, 4096},
        {"runs past the FAT's end", 5 * 4096, last - 1, {}, false, Recoverability::ClustersFree, 5 * 4096},
        {"past the FAT's end, in use inside",
         5 * 4096,
         last - 1,
         {last},
         false,
         Recoverability::ClustersReused,
         5 * 4096},
        {"size 0", 0, 100, {}, false, Recoverability::Unknown, 0},
        {"first cluster 0", 5000, 0, {}, false, Recoverability::Unknown, 0},
        {"first cluster 1", 5000, 1, {}, false, Recoverability::Unknown, 0},
        {"deleted directory", 0, 100, {}, true, Recoverability::Unknown, 0},
        // 32-bit sums: 0xFFFFFFFF, 0, 1; entry 0 holds the media mark.
        {"wraps to cluster 0", 3 * 4096, 0xFFFFFFFF, {}, false, Recoverability::ClustersReused, 3 * 4096},
    };
    for (const auto& c : cases) {
        CraftedFat v(198, 512, 8);
        for (auto n : c.in_use) v.set_fat(n, kEnd);
        std::string raw = "?ILE    BIN";
        raw[0] = '\xE5';
        v.put_slot(2, 0, raw, c.directory ? kDir : kFile, c.first, c.size);
        const auto r = parse(v);
        ASSERT_EQ(r.entries.size(), 1u) << c.what;
        const auto& e = r.entries[0];
        EXPECT_TRUE(e.deleted) << c.what;
        EXPECT_EQ(e.size, c.size) << c.what;
        EXPECT_EQ(e.recoverability, c.grade) << c.what;
        if (c.extent_length == 0) {
            EXPECT_TRUE(e.extents.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(e.extents.size(), 1u) << c.what;
        EXPECT_EQ(e.extents[0].length, c.extent_length) << c.what;
        EXPECT_EQ(e.extents[0].offset, v.data_start() + std::uint64_t{static_cast<std::uint32_t>(c.first - 2)} * 4096)
            << c.what;
    }
}

TEST(Fat32Crafted, LoopingAndCrossLinkedDirectoriesEndTheWalk) {
    CraftedFat v;
    // The root's chain loops: 2 -> 3 -> 2. Each cluster is walked once.
    v.set_fat(2, 3);
    v.set_fat(3, 2);
    v.put_slot(2, 0, "A       TXT", kFile, 0, 0);
    v.fill_with_skipped_slots(2, 1);
    v.put_slot(3, 0, "SUB        ", kDir, 5, 0);
    v.set_fat(5, kEnd);
    // SUB lists the root (an ancestor) and itself: listed, not walked again.
    v.put_slot(5, 0, "UP         ", kDir, 2, 0);
    v.put_slot(5, 1, "SELF       ", kDir, 5, 0);
    // X's chain runs into the root's first cluster: the root's slots show up again under X,
    // and SUB there is not walked a second time.
    v.put_slot(5, 2, "X          ", kDir, 6, 0);
    v.set_fat(6, 2);
    v.put_slot(6, 0, "B       TXT", kFile, 0, 0);
    v.fill_with_skipped_slots(6, 1);
    const auto r = parse(v);
    const std::vector<std::string> expected = {
        "/A.TXT", "/SUB", "/SUB/UP", "/SUB/SELF", "/SUB/X", "/SUB/X/B.TXT", "/SUB/X/A.TXT", "/SUB/X/SUB",
    };
    EXPECT_EQ(paths_of(r), expected);
}

TEST(Fat32Crafted, AFailedClusterReadEndsOnlyThatDirectory) {
    CraftedFat v;
    v.put_slot(2, 0, "BAD        ", kDir, 10, 0);
    v.put_slot(2, 1, "GOOD       ", kDir, 12, 0);
    v.put_slot(2, 2, "LAST    TXT", kFile, 0, 0);
    v.set_chain({10, 11});
    v.put_slot(10, 0, "SEEN    TXT", kFile, 0, 0);
    v.fill_with_skipped_slots(10, 1);
    v.put_slot(11, 0, "LOST    TXT", kFile, 0, 0);
    v.set_fat(12, kEnd);
    v.put_slot(12, 0, "IN      TXT", kFile, 0, 0);
    MemoryBlockSource memory(v.bytes());
    testkit::FaultInjectingBlockSource source(memory);
    source.fail_range(v.cluster_offset(11), 512);
    const auto r = scan::FatParser(scan::FatType::Fat32).parse(source);
    const std::vector<std::string> expected = {"/BAD", "/BAD/SEEN.TXT", "/GOOD", "/GOOD/IN.TXT", "/LAST.TXT"};
    EXPECT_EQ(paths_of(r), expected);
}

// Every damaged parameter block is refused by the probe and gives a parse with "FAT32" and no
// entries. A missing "FAT32" text only fails the probe: the parse does not check it again.
// The probe recognises the boot signature and the "FAT32" type; an impossible field is the
// parse's to name, with its value, so that a damaged boot sector is not taken for no file system.
TEST(Fat32Crafted, ParameterBlockChecks) {
    struct Case {
        const char* what;
        std::uint64_t at;
        std::vector<std::uint8_t> bytes;
        bool probe, parses;
        std::string damaged;  // the field the parse names
    };
    namespace boot = scan::fat_boot;
    const Case cases[] = {
        {"intact", 0, {}, true, true, ""},
        {"no 0x55 at 510", boot::signature, {0x00}, false, false, "the boot sector has no 55 AA signature"},
        {"no 0xAA at 511", boot::signature + 1, {0x55}, false, false, "the boot sector has no 55 AA signature"},
        {"bytes per sector 0", boot::bytes_per_sector, {0, 0}, true, false, "bytes per sector is 0"},
        {"bytes per sector 256", boot::bytes_per_sector, {0, 1}, true, false, "bytes per sector is 256"},
        {"bytes per sector 768", boot::bytes_per_sector, {0, 3}, true, false, "bytes per sector is 768"},
        {"bytes per sector 8192", boot::bytes_per_sector, {0, 0x20}, true, false, "bytes per sector is 8192"},
        {"sectors per cluster 0", boot::sectors_per_cluster, {0}, true, false, "sectors per cluster is 0"},
        {"no FATs", boot::fat_count, {0}, true, false, "the number of FATs is 0"},
        {"FAT size 0", boot::fat_sectors, {0, 0, 0, 0}, true, false, "sectors per FAT is 0"},
        {"root cluster 0", boot::root_cluster, {0, 0, 0, 0}, true, false, "the root folder's cluster is 0"},
        {"root cluster 1", boot::root_cluster, {1, 0, 0, 0}, true, false, "the root folder's cluster is 1"},
        {"no FAT32 text", boot::file_system_type, {'F', 'A', 'T', '1', '6'}, false, true, ""},
        {"only five bytes compared", boot::file_system_type + 5, {'X', 'Y', 'Z'}, true, true, ""},
    };
    for (const auto& c : cases) {
        CraftedFat v;
        v.put_slot(2, 0, "FILE    TXT", kFile, 0, 0);
        for (std::size_t i = 0; i < c.bytes.size(); ++i) v.bytes()[c.at + i] = c.bytes[i];
        MemoryBlockSource source(v.bytes());
        scan::FatParser parser(scan::FatType::Fat32);
        EXPECT_EQ(parser.probe(source), c.probe) << c.what;
        const auto r = parser.parse(source);
        EXPECT_EQ(r.file_system, "FAT32") << c.what;
        EXPECT_EQ(r.entries.size(), c.parses ? 1u : 0u) << c.what;
        EXPECT_EQ(r.outcome, c.parses ? scan::ScanOutcome::Parsed : scan::ScanOutcome::DamagedField) << c.what;
        EXPECT_EQ(r.damaged_field, c.damaged) << c.what;
    }
}

// The whole first FAT must lie inside the source, and what is read of it is bounded by the
// clusters the source can hold, however large FATSz32 claims the FAT to be.
TEST(Fat32Crafted, FatBoundsComeFromTheSource) {
    {
        SCOPED_TRACE("FAT runs past the end of the source");
        CraftedFat v;
        v.put_slot(2, 0, "FILE    TXT", kFile, 0, 0);
        const std::uint64_t fat_end = v.fat_offset() + std::uint64_t{v.fat_sectors()} * 512;
        v.bytes().resize(fat_end - 512);
        MemoryBlockSource source(v.bytes());
        EXPECT_TRUE(scan::FatParser(scan::FatType::Fat32).parse(source).entries.empty());
    }
    {
        SCOPED_TRACE("huge FATSz32 on a tiny image");
        CraftedFat v;
        v.put_slot(2, 0, "FILE    TXT", kFile, 0, 0);
        v.put32(scan::fat_boot::fat_sectors, 0xFFFFFFFF);
        MemoryBlockSource memory(v.bytes());
        testkit::FaultInjectingBlockSource source(memory);
        const auto r = scan::FatParser(scan::FatType::Fat32).parse(source);
        EXPECT_TRUE(r.entries.empty());
        for (const auto& req : source.requests()) EXPECT_LE(req.length, 512u);
    }
    {
        SCOPED_TRACE("source size unknown (0)");
        CraftedFat v;
        v.put_slot(2, 0, "FILE    TXT", kFile, 0, 0);
        testkit::SparseBlockSource source(v.bytes().size());
        source.put(0, v.bytes());
        source.report_size(0);
        EXPECT_TRUE(scan::FatParser(scan::FatType::Fat32).parse(source).entries.empty());
    }
    {
        // A 64 GiB drive whose FATSz32 claims a 32 GiB FAT: the data area that remains holds
        // 2^19 clusters of 64 KiB, so no more than 4 * (2^19 + 2) bytes of FAT are read, and the
        // root, found past the claimed FAT, still lists its entry.
        SCOPED_TRACE("FATSz32 far beyond what the volume needs");
        const std::uint64_t drive = 64ULL << 30;
        const std::uint32_t fat_sectors = static_cast<std::uint32_t>((32ULL << 30) / 512);
        CraftedFat v(4, 512, 128);
        v.put32(scan::fat_boot::fat_sectors, fat_sectors);
        const std::uint64_t data_start = 512ULL * (std::uint64_t{fat_sectors} + 32);
        testkit::SparseBlockSource source(drive);
        source.put(0, std::vector<std::uint8_t>(v.bytes().begin(), v.bytes().begin() + 32 * 512 + 512));
        std::vector<std::uint8_t> root(64 * 1024, 0);
        const char name[] = "FILE    TXT";
        std::copy(name, name + scan::fat_dir::name_length, root.begin() + scan::fat_dir::name);
        root[scan::fat_dir::attributes] = kFile;
        source.put(data_start, root);
        const auto r = scan::FatParser(scan::FatType::Fat32).parse(source);
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].path, "/FILE.TXT");
        const std::uint64_t clusters = (drive - data_start) / (64 * 1024);
        // Rounded up to whole sectors, in reads of at most 1 MiB.
        std::uint64_t fat_read = 0;
        for (const auto& req : source.requests())
            if (req.offset >= v.fat_offset() && req.offset < data_start) fat_read += req.length;
        EXPECT_EQ(fat_read, (4 * (clusters + 2) + 511) / 512 * 512);
        EXPECT_LE(source.largest_request(), 1u << 20);
    }
}

// A boot sector that cannot be read gives no entries; a FAT that cannot be read still gives
// the root's first cluster, which the boot sector names.
TEST(Fat32Crafted, FailedBootOrFatRead) {
    CraftedFat v;
    v.put_slot(2, 0, "FILE    TXT", kFile, 0, 0);
    struct Case {
        const char* what;
        std::uint64_t offset;
        std::size_t entries;
        scan::ScanOutcome outcome;
    };
    for (const Case c : {Case{"boot sector", 0, 0, scan::ScanOutcome::Unreadable},
                         Case{"FAT", v.fat_offset(), 1, scan::ScanOutcome::Parsed}}) {
        MemoryBlockSource memory(v.bytes());
        testkit::FaultInjectingBlockSource source(memory);
        source.fail_range(c.offset, 1);
        const auto r = scan::FatParser(scan::FatType::Fat32).parse(source);
        EXPECT_EQ(r.file_system, "FAT32") << c.what;
        EXPECT_EQ(r.entries.size(), c.entries) << c.what;
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
    }
}

namespace {

constexpr std::uint32_t kSlotsPerCluster = 512 / scan::fat_dir::size;

const ScanEntry* find_path(const scan::ScanResults& r, const std::string& path) {
    for (const auto& e : r.entries)
        if (e.path == path) return &e;
    return nullptr;
}

}  // namespace

// The units of a long name that belongs to its entry, decoded to UTF-8; a name no entry can
// carry falls back to the short name.
TEST(Fat32Crafted, LongNamesAreDecodedFromUtf16) {
    struct Case {
        const char* what;
        std::u16string units;
        std::string name;  // "" for the short name
    };
    const Case cases[] = {
        {"Latin", u"Café crème.txt", "Café crème.txt"},
        {"Cyrillic and Japanese", u"Отчёт 報告.txt", "Отчёт 報告.txt"},
        {"surrogate pair", u"\xD83D\xDE00.png", "\xF0\x9F\x98\x80.png"},
        {"unpaired high surrogate", u"a\xD83Dz", "a\xEF\xBF\xBDz"},
        {"unpaired low surrogate", u"\xDE00z", "\xEF\xBF\xBDz"},
        {"pair split across two entries", u"123456789012\xD83D\xDE00", "123456789012\xF0\x9F\x98\x80"},
        {"fills its entry, no terminator", u"thirteen unit", "thirteen unit"},
        {"255 characters", std::u16string(251, u'n') + u".txt", std::string(251, 'n') + ".txt"},
        {"NUL ends the name", std::u16string(u"abc\0def", 7), "abc"},
        {"empty", std::u16string(u"\0", 1), ""},
        {"a slash", u"a/b.txt", ""},
        {"dot", u".", ""},
        {"dot dot", u"..", ""},
        {"three dots are a name", u"...", "..."},
        {"backslash kept", u"a\\b", "a\\b"},
    };
    for (const auto& c : cases) {
        CraftedFat v;
        const std::string short11 = "LONGNA~1TXT";
        const std::uint32_t at = v.put_long_name(2, 0, c.units, short11);
        v.put_slot(2, at, short11, kFile, 0, 0);
        v.set_chain({2, 3});  // room for the 21 slots of the longest name
        const auto r = parse(v);
        ASSERT_EQ(r.entries.size(), 1u) << c.what;
        const std::string name = c.name.empty() ? "LONGNA~1.TXT" : c.name;
        EXPECT_EQ(r.entries[0].name, name) << c.what;
        EXPECT_EQ(r.entries[0].path, "/" + name) << c.what;
        EXPECT_EQ(r.entries[0].short_name, "LONGNA~1.TXT") << c.what;
    }
}

// A run gives its name only to the entry right after it, with matching checksum and ordinals
// that count down to 1 from an entry marked last; otherwise the short name stands.
TEST(Fat32Crafted, LongNameRunsThatDoNotMatchAreIgnored) {
    const std::u16string name = u"A name that takes three entries.txt";  // 35 units
    const std::string short11 = "ANAMET~1TXT";
    namespace lfn = scan::fat_lfn;
    struct Case {
        const char* what;
        void (*damage)(CraftedFat& v, std::uint32_t& short_slot);
        bool long_name;
    };
    const Case cases[] = {
        {"intact", [](CraftedFat&, std::uint32_t&) {}, true},
        {"wrong checksum in one entry",
         [](CraftedFat& v, std::uint32_t&) { ++v.bytes()[v.cluster_offset(2) + 32 + lfn::checksum]; }, false},
        {"ordinals out of order",
         [](CraftedFat& v, std::uint32_t&) {
             auto* slots = &v.bytes()[v.cluster_offset(2)];
             std::swap_ranges(slots + 32, slots + 64, slots + 64);
         },
         false},
        {"no entry marked last", [](CraftedFat& v, std::uint32_t&) { v.bytes()[v.cluster_offset(2)] = 3; }, false},
        {"an entry missing",
         [](CraftedFat& v, std::uint32_t& short_slot) {
             auto* slots = &v.bytes()[v.cluster_offset(2)];
             std::copy(slots + 64, slots + 128, slots + 32);
             --short_slot;
         },
         false},
        {"a volume label in between",
         [](CraftedFat& v, std::uint32_t& short_slot) {
             v.put_slot(2, short_slot, "LABEL      ", scan::fat_dir::attr_volume_id, 0, 0);
             ++short_slot;
         },
         false},
        {"the run is deleted, the entry is not",
         [](CraftedFat& v, std::uint32_t&) {
             for (std::uint32_t slot = 0; slot < 3; ++slot) v.mark_deleted(2, slot);
         },
         false},
    };
    for (const auto& c : cases) {
        CraftedFat v;
        std::uint32_t short_slot = v.put_long_name(2, 0, name, short11);
        c.damage(v, short_slot);
        v.put_slot(2, short_slot, short11, kFile, 0, 0);
        const auto r = parse(v);
        ASSERT_FALSE(r.entries.empty()) << c.what;
        EXPECT_EQ(r.entries.back().name, c.long_name ? "A name that takes three entries.txt" : "ANAMET~1.TXT")
            << c.what;
    }
    {
        SCOPED_TRACE("21 entries: more than a name may use");
        CraftedFat v;
        const std::uint32_t at = v.put_long_name(2, 0, std::u16string(21 * 13, u'x'), short11);
        v.put_slot(2, at, short11, kFile, 0, 0);
        v.set_chain({2, 3});
        const auto r = parse(v);
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].name, "ANAMET~1.TXT");
    }
    {
        SCOPED_TRACE("a run across two clusters of the chain");
        CraftedFat v;
        v.fill_with_skipped_slots(2, 0);
        const std::uint32_t at = v.put_long_name(2, kSlotsPerCluster - 2, name, short11);
        v.put_slot(2, at, short11, kFile, 0, 0);
        v.set_chain({2, 3});
        const auto r = parse(v);
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].name, "A name that takes three entries.txt");
    }
}

// Deletion overwrites the first byte of the short and of every long-name slot, ordinals
// included: a deleted run is taken only when its checksum matches the short name with the
// first byte restored from the long name.
TEST(Fat32Crafted, DeletedLongNamesNeedTheRestoredChecksum) {
    struct Case {
        const char* what;
        std::u16string long_name;
        std::string short11;  // as it was before deletion
        std::string name, short_name;
    };
    const Case cases[] = {
        {"ASCII", u"old-draft.txt", "OLD-DR~1TXT", "old-draft.txt", "OLD-DR~1.TXT"},
        {"lower case restored to upper", u"été 2024.txt", "\x90TE202~1TXT", "été 2024.txt", "ÉTE202~1.TXT"},
        {"leading dot dropped", u".bashrc", "BASHRC~1   ", ".bashrc", "BASHRC~1"},
        {"a character no short name holds", u"+plus.txt", "_PLUS~1 TXT", "+plus.txt", "_PLUS~1.TXT"},
        {"not in the code page", u"Отчёт.txt", "_____   TXT", "Отчёт.txt", "_____.TXT"},
        {"first byte differs", u"xyz long.txt", "ABCLON~1TXT", "?BCLON~1.TXT", "?BCLON~1.TXT"},
    };
    for (const auto& c : cases) {
        CraftedFat v;
        const std::uint32_t at = v.put_long_name(2, 0, c.long_name, c.short11);
        v.put_slot(2, at, c.short11, kFile, 10, 100);
        for (std::uint32_t slot = 0; slot <= at; ++slot) v.mark_deleted(2, slot);
        const auto r = parse(v);
        ASSERT_EQ(r.entries.size(), 1u) << c.what;
        EXPECT_TRUE(r.entries[0].deleted) << c.what;
        EXPECT_EQ(r.entries[0].name, c.name) << c.what;
        EXPECT_EQ(r.entries[0].short_name, c.short_name) << c.what;
    }
    {
        // "old-draft.txt" was deleted, and its short slot was given to NOTES.TXT, deleted since:
        // the run before NOTES is not its name.
        SCOPED_TRACE("the run of an earlier file");
        CraftedFat v;
        const std::uint32_t at = v.put_long_name(2, 0, u"old-draft.txt", "OLD-DR~1TXT");
        v.put_slot(2, at, "NOTES   TXT", kFile, 10, 100);
        for (std::uint32_t slot = 0; slot <= at; ++slot) v.mark_deleted(2, slot);
        const auto r = parse(v);
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].name, "?OTES.TXT");
    }
    {
        // Two deleted names next to each other: each entry takes only the slots of its checksum.
        SCOPED_TRACE("two deleted runs in a row");
        CraftedFat v;
        std::uint32_t at = v.put_long_name(2, 0, u"first file name.txt", "FIRSTF~1TXT");
        const std::uint32_t second = at;
        at = v.put_long_name(2, at, u"Second.txt", "SECOND  TXT");
        v.put_slot(2, at, "SECOND  TXT", kFile, 10, 100);
        for (std::uint32_t slot = 0; slot <= at; ++slot) v.mark_deleted(2, slot);
        // The first file's short slot was overwritten by the second's name: it is gone.
        EXPECT_EQ(second, 2u);
        const auto r = parse(v);
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].name, "Second.txt");
    }
    {
        SCOPED_TRACE("21 deleted entries with one checksum");
        CraftedFat v;
        const std::uint32_t at = v.put_long_name(2, 0, std::u16string(21 * 13, u'x'), "XXXXXX~1TXT");
        v.put_slot(2, at, "XXXXXX~1TXT", kFile, 10, 100);
        v.set_chain({2, 3});
        for (std::uint32_t slot = 0; slot <= at; ++slot) v.mark_deleted(2, slot);
        const auto r = parse(v);
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].name, "?XXXXX~1.TXT");
    }
}

namespace {

// The root holds the deleted folder TRASH (first cluster 10, free) and then the live file
// LIVE.TXT. Cluster 10 holds ".", "..", the deleted file GONE.TXT under a long name, a deleted
// folder SUB (cluster 20) and then long-name filler; cluster 11, free too, goes on with
// MORE.TXT, which deletion did not mark. SUB holds "." and ".." and KEPT.TXT.
constexpr std::uint32_t kSubSlot = 4;  // SUB's slot in cluster 10

CraftedFat deleted_tree() {
    CraftedFat v(64);
    v.put_slot(2, 0, "\xE5RASH      ", kDir, 10, 0);
    v.put_slot(2, 1, "LIVE    TXT", kFile, 30, 10);
    v.set_fat(30, kEnd);
    v.put_slot(10, 0, ".          ", kDir, 10, 0);
    v.put_slot(10, 1, "..         ", kDir, 0, 0);
    const std::uint32_t at = v.put_long_name(10, 2, u"gone file.txt", "GONEFI~1TXT");
    v.put_slot(10, at, "GONEFI~1TXT", kFile, 12, 700);
    for (std::uint32_t slot = 2; slot <= at; ++slot) v.mark_deleted(10, slot);
    EXPECT_EQ(at + 1, kSubSlot);
    v.put_slot(10, kSubSlot, "\xE5UB        ", kDir, 20, 0);
    v.fill_with_skipped_slots(10, kSubSlot + 1);
    v.put_slot(11, 0, "MORE    TXT", kFile, 14, 100);
    v.put_slot(20, 0, ".          ", kDir, 20, 0);
    v.put_slot(20, 1, "..         ", kDir, 10, 0);
    v.put_slot(20, 2, "\345EPT    TXT", kFile, 21, 10);
    return v;
}

}  // namespace

// A deleted folder is entered while its first cluster is free and holds "." and ".." naming
// it and its parent; the clusters after it are read while they are free and hold entries.
// Everything inside is deleted and graded as deleted files are.
TEST(Fat32Crafted, DeletedFoldersAreEnteredWhileTheirClustersHoldEntries) {
    const std::vector<std::string> whole = {
        "/?RASH", "/?RASH/gone file.txt", "/?RASH/?UB", "/?RASH/?UB/?EPT.TXT", "/?RASH/MORE.TXT", "/LIVE.TXT",
    };
    const std::vector<std::string> first_cluster_only = {
        "/?RASH", "/?RASH/gone file.txt", "/?RASH/?UB", "/?RASH/?UB/?EPT.TXT", "/LIVE.TXT",
    };
    const std::vector<std::string> not_entered = {"/?RASH", "/LIVE.TXT"};
    struct Case {
        const char* what;
        void (*change)(CraftedFat& v);
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"intact", [](CraftedFat&) {}, whole},
        {"first cluster in use again", [](CraftedFat& v) { v.set_fat(10, kEnd); }, not_entered},
        {"no \".\"", [](CraftedFat& v) { v.put_slot(10, 0, "X          ", kFile, 0, 0); }, not_entered},
        {"\".\" names another cluster", [](CraftedFat& v) { v.put_slot(10, 0, ".          ", kDir, 9, 0); },
         not_entered},
        {"\"..\" names another parent", [](CraftedFat& v) { v.put_slot(10, 1, "..         ", kDir, 7, 0); },
         not_entered},
        {"\"..\" names the root by its cluster", [](CraftedFat& v) { v.put_slot(10, 1, "..         ", kDir, 2, 0); },
         whole},
        {"first cluster holds file bytes",
         [](CraftedFat& v) {
             for (int i = 0; i < 512; ++i) v.bytes()[v.cluster_offset(10) + i] = static_cast<std::uint8_t>(i * 7 + 1);
         },
         not_entered},
        {"next cluster in use", [](CraftedFat& v) { v.set_fat(11, kEnd); }, first_cluster_only},
        {"next cluster holds file bytes",
         [](CraftedFat& v) {
             for (int i = 0; i < 512; ++i) v.bytes()[v.cluster_offset(11) + i] = static_cast<std::uint8_t>(i * 7 + 1);
         },
         first_cluster_only},
        {"next cluster is another folder's first",
         [](CraftedFat& v) { v.put_slot(11, 0, ".          ", kDir, 11, 0); }, first_cluster_only},
        // LIVE.TXT comes after TRASH in the root, and its chain ends in a free FAT entry: cluster
        // 11 is still its own.
        {"next cluster owned by a live file",
         [](CraftedFat& v) {
             v.put_slot(2, 1, "LIVE    TXT", kFile, 11, 10);
             v.set_fat(30, 0);
         },
         first_cluster_only},
        // Clusters pointing back at an ancestor: SUB's "." would be TRASH's own cluster.
        {"subfolder at its parent's cluster",
         [](CraftedFat& v) {
             const std::uint64_t slot = v.cluster_offset(10) + kSubSlot * scan::fat_dir::size;
             v.put16(slot + scan::fat_dir::first_cluster_low, 10);
         },
         {"/?RASH", "/?RASH/gone file.txt", "/?RASH/?UB", "/?RASH/MORE.TXT", "/LIVE.TXT"}},
        {"subfolder at the root's cluster",
         [](CraftedFat& v) {
             const std::uint64_t slot = v.cluster_offset(10) + kSubSlot * scan::fat_dir::size;
             v.put16(slot + scan::fat_dir::first_cluster_low, 2);
         },
         {"/?RASH", "/?RASH/gone file.txt", "/?RASH/?UB", "/?RASH/MORE.TXT", "/LIVE.TXT"}},
    };
    for (const auto& c : cases) {
        CraftedFat v = deleted_tree();
        c.change(v);
        const auto r = parse(v);
        EXPECT_EQ(paths_of(r), c.paths) << c.what;
    }

    CraftedFat v = deleted_tree();
    v.set_fat(14, kEnd);  // MORE.TXT's cluster is in use again
    const auto r = parse(v);
    for (const auto& e : r.entries) EXPECT_EQ(e.deleted, e.path != "/LIVE.TXT") << e.path;
    const ScanEntry* gone = find_path(r, "/?RASH/gone file.txt");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->recoverability, Recoverability::ClustersFree);
    ASSERT_EQ(gone->extents.size(), 1u);
    EXPECT_EQ(gone->extents[0].offset, v.cluster_offset(12));
    EXPECT_EQ(gone->extents[0].length, 2 * v.cluster_size());
    EXPECT_EQ(find_path(r, "/?RASH/MORE.TXT")->recoverability, Recoverability::ClustersReused);
    EXPECT_EQ(find_path(r, "/?RASH/?UB")->recoverability, Recoverability::Unknown);
}

namespace {

using scan::FatType;

// What the parser set makes of a crafted volume.
scan::ScanResults parse_any(CraftedFat& v, std::uint32_t sector = 512) {
    MemoryBlockSource source(v.bytes(), sector);
    return scan::parse_file_system(scan::create_default_parsers(), source);
}

// A FAT12 volume of 2000 clusters and a FAT16 one of 5000, each with one file in its root.
CraftedFat small_volume(FatType type) {
    CraftedFat v(type == FatType::Fat12 ? 2000 : 5000, 512, 1, type);
    v.put_slot(v.root(), 0, "FILE    TXT", kFile, 0, 0);
    return v;
}

}  // namespace

// The cluster count decides the type, as the format defines it: up to 4084 clusters make
// FAT12, up to 65524 FAT16, whatever the type text says.
TEST(FatCrafted, TheClusterCountDecidesTheType) {
    struct Case {
        std::uint32_t clusters;
        FatType layout;
        const char* name;
    };
    const Case cases[] = {
        {1, FatType::Fat12, "FAT12"},
        {4084, FatType::Fat12, "FAT12"},
        {4085, FatType::Fat16, "FAT16"},
        {65524, FatType::Fat16, "FAT16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clusters);
        CraftedFat v(c.clusters, 512, 1, c.layout);
        v.put_slot(v.root(), 0, "FILE    TXT", kFile, 0, 0);
        // A type text that says otherwise changes nothing.
        std::memcpy(&v.bytes()[scan::fat_boot::fat16_type_text], c.layout == FatType::Fat12 ? "FAT16   " : "FAT12   ",
                    8);
        const auto r = parse_any(v);
        EXPECT_EQ(r.file_system, c.name);
        EXPECT_EQ(paths_of(r), std::vector<std::string>{"/FILE.TXT"});
    }
}

// The parameter blocks FAT12 and FAT16 volumes carry: with or without the extended block, any
// type text, the sector count in either field, either jump, removable media. Damaged ones are
// recognised by no parser.
TEST(FatCrafted, BootSectorVariantsOfFat12AndFat16) {
    namespace boot = scan::fat_boot;
    struct Case {
        const char* what;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
        bool recognised;
    };
    const Case cases[] = {
        {"as formatted", 0, {}, true},
        {"no extended block (DOS 3)", boot::extended_signature, std::vector<std::uint8_t>(26, 0), true},
        {"extended signature 0x28", boot::extended_signature, {0x28}, true},
        {"blank type text", boot::fat16_type_text, {'F', 'A', 'T', ' ', ' ', ' ', ' ', ' '}, true},
        {"near jump", boot::jump, {0xE9, 0x00, 0x10}, true},
        {"removable media", boot::media, {boot::media_removable}, true},
        {"media byte 0", boot::media, {0x00}, false},
        {"no jump", boot::jump, {0x00, 0x00, 0x00}, false},
        {"no boot signature", boot::signature, {0x00, 0x00}, false},
        {"bytes per sector 256", boot::bytes_per_sector, {0x00, 0x01}, false},
        {"sectors per cluster 3", boot::sectors_per_cluster, {3}, false},
        {"no reserved sectors", boot::reserved_sectors, {0, 0}, false},
        {"no FATs", boot::fat_count, {0}, false},
        {"no root entries", boot::root_entries, {0, 0}, false},
        {"fewer sectors than the FATs and root take", boot::total_sectors_16, {40, 0}, false},
    };
    for (const FatType type : {FatType::Fat12, FatType::Fat16}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(scan::fat_type_name(type)) + ": " + c.what);
            CraftedFat v = small_volume(type);
            for (std::size_t i = 0; i < c.bytes.size(); ++i) v.bytes()[c.at + i] = c.bytes[i];
            const auto r = parse_any(v);
            EXPECT_EQ(r.file_system, c.recognised ? scan::fat_type_name(type) : "");
            EXPECT_EQ(r.entries.size(), c.recognised ? 1u : 0u);
        }
        // The sector count in the 32-bit field, as on volumes of 32 MiB and more.
        CraftedFat v = small_volume(type);
        const std::uint32_t total = common::ByteReader(v.bytes()).le16(scan::fat_boot::total_sectors_16);
        v.put16(scan::fat_boot::total_sectors_16, 0);
        v.put32(scan::fat_boot::total_sectors, total);
        EXPECT_EQ(parse_any(v).file_system, scan::fat_type_name(type));
    }
}

// FAT12 packs two entries in three bytes, so an entry may straddle two sectors (entry 341 lies
// in bytes 511 and 512); FAT12 and FAT16 end chains at their own marks, and keep other data
// in the high half of a directory entry's first cluster.
TEST(FatCrafted, TwelveAndSixteenBitEntries) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> chain;  // ended by the type's end mark
        std::uint32_t last_value;          // 0: the end mark
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    };
    const Case cases[] = {
        {"straddling a sector", {339, 340, 341, 342}, 0, {{339, 4}}},
        {"odd and even entries", {5, 8, 7, 20}, 0, {{5, 1}, {8, 1}, {7, 1}, {20, 1}}},
        {"bad-cluster mark", {10, 11}, 0xFFF7, {{10, 2}}},
        {"lowest end mark", {10, 11}, 0xFFF8, {{10, 2}}},
    };
    for (const FatType type : {FatType::Fat12, FatType::Fat16}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(scan::fat_type_name(type)) + ": " + c.what);
            CraftedFat v = small_volume(type);
            v.set_chain(c.chain);
            if (c.last_value) v.set_fat(c.chain.back(), c.last_value & v.end_mark());
            v.put_slot(v.root(), 1, "DATA    BIN", kFile, c.chain.front(), 4 * 512);
            // What FAT32 would read as the high half of the cluster number.
            v.put16(v.root_offset() + scan::fat_dir::size + scan::fat_dir::first_cluster_high, 0x0001);
            const auto r = parse_any(v);
            ASSERT_EQ(r.entries.size(), 2u);
            const auto& e = r.entries[1];
            EXPECT_EQ(e.inode, c.chain.front());
            ASSERT_EQ(e.extents.size(), c.runs.size());
            for (std::size_t i = 0; i < c.runs.size(); ++i) {
                EXPECT_EQ(e.extents[i].offset, v.cluster_offset(c.runs[i].first)) << i;
                EXPECT_EQ(e.extents[i].length, c.runs[i].second * 512) << i;
            }
            // A chain of two clusters cannot hold four clusters' worth: graded damaged.
            EXPECT_EQ(e.recoverability,
                      c.runs.size() == 1 && c.runs[0].second == 2 ? Recoverability::Damaged : Recoverability::NotDeleted);
        }
    }
}

// FAT12 and FAT16 keep the root in a fixed area between the FATs and the data: all of its
// slots are read (not only its first cluster's worth), up to the end mark; folders in it name
// the root as cluster 0, and a deleted one is entered like any other.
TEST(FatCrafted, TheFixedRootDirectory) {
    for (const FatType type : {FatType::Fat12, FatType::Fat16}) {
        SCOPED_TRACE(scan::fat_type_name(type));
        CraftedFat v = small_volume(type);
        v.put_slot(0, 1, "\345ONE    TXT", kFile, 40, 100);
        v.put_slot(0, 2, "DIR        ", kDir, 50, 0);
        v.set_fat(50, v.end_mark());
        v.put_slot(50, 0, ".          ", kDir, 50, 0);
        v.put_slot(50, 1, "..         ", kDir, 0, 0);
        v.put_slot(50, 2, "IN      TXT", kFile, 0, 0);
        v.put_slot(0, 3, "\345ELETED    ", kDir, 60, 0);
        v.put_slot(60, 0, ".          ", kDir, 60, 0);
        v.put_slot(60, 1, "..         ", kDir, 0, 0);
        v.put_slot(60, 2, "\345AS     TXT", kFile, 61, 10);
        v.fill_with_skipped_slots(0, 4);
        // The last slot of the area, far past the first cluster's worth; then the area ends
        // without an end mark.
        v.put_slot(0, 511, "LAST    TXT", kFile, 0, 0);
        const auto r = parse_any(v);
        const std::vector<std::string> expected = {"/FILE.TXT", "/?ONE.TXT", "/DIR",    "/DIR/IN.TXT",
                                                   "/?ELETED",  "/?ELETED/?AS.TXT", "/LAST.TXT"};
        EXPECT_EQ(paths_of(r), expected);
        EXPECT_EQ(r.entries[1].recoverability, Recoverability::ClustersFree);
        EXPECT_FALSE(r.damage.any());
        // The end mark ends the root.
        v.bytes()[v.root_offset() + 4 * scan::fat_dir::size] = 0;
        EXPECT_EQ(parse_any(v).entries.size(), 6u);
    }
}
