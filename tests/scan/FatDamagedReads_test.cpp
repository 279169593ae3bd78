// FAT12, FAT16 and FAT32 volumes behind failing reads and with damaged FATs: an unreadable FAT
// sector costs only the chains through it, another FAT copy answers for it, copies that differ
// are counted, an unreadable directory sector skips only its own entries, and the directory
// walk ends loops by its visited set while its depth bound lies far beyond real trees.
#include <gtest/gtest.h>

#include <cstdio>

#include "scan/FatBootSectorLayout.h"
#include "scan/ParserSet.h"
#include "tests/scan/CraftedFat.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"

using namespace tarnvik;
using scan::FatType;
using scan::Recoverability;
using scan::ScanEntry;
using testkit::CraftedFat;

namespace {

constexpr std::uint8_t kDir = scan::fat_dir::attr_directory;
constexpr std::uint8_t kFile = 0x20;
constexpr FatType kTypes[] = {FatType::Fat12, FatType::Fat16, FatType::Fat32};

// Clusters enough for each type (the count decides it), and the first entry that lies wholly
// in the FAT's second sector (FAT12's entry 341 straddles the first two).
std::uint32_t clusters_for(FatType type) { return type == FatType::Fat12 ? 2000 : type == FatType::Fat16 ? 5000 : 600; }
std::uint32_t first_entry_of_second_sector(FatType type) {
    return type == FatType::Fat12 ? 342 : type == FatType::Fat16 ? 256 : 128;
}

scan::ScanResults parse(dal::IBlockSource& source) {
    return scan::parse_file_system(scan::create_default_parsers(), source);
}

const ScanEntry* find_path(const scan::ScanResults& r, const std::string& path) {
    for (const auto& e : r.entries)
        if (e.path == path) return &e;
    return nullptr;
}

std::uint64_t extents_length(const ScanEntry& e) {
    std::uint64_t n = 0;
    for (const auto& x : e.extents) n += x.length;
    return n;
}

// "F00042  TXT": a distinct short name for slot n.
std::string numbered(std::uint32_t n) {
    char name[12];
    std::snprintf(name, sizeof name, "F%05u  TXT", n);
    return name;
}

// The root holds:
//  - A.BIN, chain 10-11-12, all of its FAT entries in the FAT's first sector;
//  - B.BIN, three clusters: 20, then x and x + 1 whose entries lie in the FAT's second sector;
//  - DIR, chain 30 then x + 5, holding IN.TXT in its first cluster and LATE.TXT in its second;
//  - the deleted OLD.BIN (from cluster 100, its clusters' entries in the first sector) and
//    GONE.BIN (from cluster x + 10, in the second).
struct ChainVolume {
    CraftedFat v;
    std::uint32_t x;
};

ChainVolume chain_volume(FatType type, std::uint32_t fat_count) {
    ChainVolume c{CraftedFat(clusters_for(type), 512, 1, type, fat_count), first_entry_of_second_sector(type)};
    CraftedFat& v = c.v;
    const std::uint32_t x = c.x;
    const std::uint32_t root = v.root();
    v.put_slot(root, 0, "A       BIN", kFile, 10, 3 * 512);
    v.set_chain({10, 11, 12});
    v.put_slot(root, 1, "B       BIN", kFile, 20, 3 * 512);
    v.set_chain({20, x, x + 1});
    v.put_slot(root, 2, "DIR        ", kDir, 30, 0);
    v.set_chain({30, x + 5});
    v.put_slot(30, 0, ".          ", kDir, 30, 0);
    v.put_slot(30, 1, "..         ", kDir, 0, 0);
    v.put_slot(30, 2, "IN      TXT", kFile, 0, 0);
    v.fill_with_skipped_slots(30, 3);
    v.put_slot(x + 5, 0, "LATE    TXT", kFile, 0, 0);
    v.put_slot(root, 3, "\345LD     BIN", kFile, 100, 2 * 512);
    v.put_slot(root, 4, "\345ONE    BIN", kFile, x + 10, 2 * 512);
    v.mirror_fats();
    return c;
}

}  // namespace

// With one FAT copy, an unreadable FAT sector costs exactly the chains that run through it:
// B.BIN is graded damaged with the clusters known before it, DIR says its chain was cut, a
// deleted file whose clusters' entries cannot be read is not judged; everything else is as on
// a healthy volume, and the results name the one sector that could not be read.
TEST(FatDamagedReads, AnUnreadableFatSectorCostsOnlyTheChainsThroughIt) {
    for (const FatType type : kTypes) {
        SCOPED_TRACE(scan::fat_type_name(type));
        auto [v, x] = chain_volume(type, 1);
        testkit::MemoryBlockSource memory(v.bytes());
        testkit::FaultInjectingBlockSource source(memory);
        source.fail_range(v.fat_offset() + 512, 512);
        const auto r = parse(source);
        ASSERT_EQ(r.file_system, scan::fat_type_name(type));
        EXPECT_EQ(r.entries.size(), 7u);

        const ScanEntry* a = find_path(r, "/A.BIN");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->recoverability, Recoverability::NotDeleted);
        EXPECT_EQ(extents_length(*a), 3 * 512u);
        const ScanEntry* b = find_path(r, "/B.BIN");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->recoverability, Recoverability::Damaged);
        ASSERT_EQ(b->extents.size(), 2u);
        EXPECT_EQ(b->extents[1].offset, v.cluster_offset(x));
        EXPECT_EQ(extents_length(*b), 2 * 512u);
        EXPECT_NE(find_path(r, "/DIR/IN.TXT"), nullptr);
        EXPECT_NE(find_path(r, "/DIR/LATE.TXT"), nullptr);
        EXPECT_EQ(find_path(r, "/?LD.BIN")->recoverability, Recoverability::ClustersFree);
        EXPECT_EQ(find_path(r, "/?ONE.BIN")->recoverability, Recoverability::Unknown);

        EXPECT_EQ(r.damage.fat_bytes_unread, 512u);
        EXPECT_EQ(r.damage.fat_bytes_from_copy, 0u);
        EXPECT_EQ(r.damage.directories_cut, 1u);
        EXPECT_EQ(r.damage.directory_bytes_unread, 0u);
        EXPECT_EQ(r.read_failures, (std::vector<dal::ReadFailure>{{v.fat_offset() + 512, 512}}));
    }
}

// The second copy answers for the sectors the first cannot give; only when neither can is a
// chain cut. A sector only the second copy lacks changes nothing, and readable copies that
// differ are counted, the first being followed.
TEST(FatDamagedReads, TheSecondCopyAnswersAndDifferencesAreCounted) {
    struct Case {
        const char* what;
        bool first_fails, second_fails, second_differs;
        Recoverability b;
        std::uint64_t unread, from_copy, differing;
    };
    const Case cases[] = {
        {"first copy's sector unreadable", true, false, false, Recoverability::NotDeleted, 0, 512, 0},
        {"both copies' sector unreadable", true, true, false, Recoverability::Damaged, 512, 0, 0},
        {"second copy's sector unreadable", false, true, false, Recoverability::NotDeleted, 0, 0, 0},
        {"copies differ", false, false, true, Recoverability::NotDeleted, 0, 0, 1},
    };
    for (const FatType type : kTypes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(scan::fat_type_name(type)) + ": " + c.what);
            auto [v, x] = chain_volume(type, 2);
            // The second copy ends A.BIN after one cluster.
            if (c.second_differs) v.set_fat(10, v.end_mark(), 1);
            testkit::MemoryBlockSource memory(v.bytes());
            testkit::FaultInjectingBlockSource source(memory);
            std::vector<dal::ReadFailure> failing;
            if (c.first_fails) failing.push_back({v.fat_offset() + 512, 512});
            if (c.second_fails) failing.push_back({v.fat_offset() + v.fat_length() + 512, 512});
            for (const auto& f : failing) source.fail_range(f.offset, f.length);
            const auto r = parse(source);
            EXPECT_EQ(r.entries.size(), 7u);
            EXPECT_EQ(find_path(r, "/B.BIN")->recoverability, c.b);
            EXPECT_EQ(extents_length(*find_path(r, "/A.BIN")), 3 * 512u);
            EXPECT_EQ(r.damage.fat_bytes_unread, c.unread);
            EXPECT_EQ(r.damage.fat_bytes_from_copy, c.from_copy);
            EXPECT_EQ(r.damage.fat_sectors_differing, c.differing);
            EXPECT_EQ(r.damage.directories_cut, c.unread ? 1u : 0u);
            // The device's bad sectors are named whether or not a copy made up for them.
            EXPECT_EQ(r.read_failures, failing);
        }
    }
}

// A FAT32 volume that says its copies are not mirrored is read from the copy it names alone:
// the other is stale, so it neither answers for an unreadable sector nor counts as differing.
TEST(FatDamagedReads, AnUnmirroredFat32ReadsOnlyItsActiveCopy) {
    for (const bool active_fails : {false, true}) {
        SCOPED_TRACE(active_fails ? "active copy's sector unreadable" : "readable");
        auto [v, x] = chain_volume(FatType::Fat32, 2);
        v.put16(scan::fat_boot::extended_flags, scan::fat_boot::no_mirroring | 1);
        // Copy 0 is stale: A.BIN is not there yet and B.BIN ends after one cluster.
        v.set_fat(10, 0, 0);
        v.set_fat(20, v.end_mark(), 0);
        testkit::MemoryBlockSource memory(v.bytes());
        testkit::FaultInjectingBlockSource source(memory);
        if (active_fails) source.fail_range(v.fat_offset() + v.fat_length() + 512, 512);
        const auto r = parse(source);
        EXPECT_EQ(extents_length(*find_path(r, "/A.BIN")), 3 * 512u);
        EXPECT_EQ(find_path(r, "/B.BIN")->recoverability,
                  active_fails ? Recoverability::Damaged : Recoverability::NotDeleted);
        EXPECT_EQ(r.damage.fat_sectors_differing, 0u);
        EXPECT_EQ(r.damage.fat_bytes_from_copy, 0u);
        EXPECT_EQ(r.damage.fat_bytes_unread, active_fails ? 512u : 0u);
    }
}

namespace {

// A folder DIR (clusters 40, 41, 42 of four sectors each) whose every slot after "." and ".."
// holds a file named by its number, the numbers counting across the clusters; on FAT12/16 the
// root area's slots after DIR's own hold files too.
constexpr std::uint32_t kSlotsPerSector = 512 / scan::fat_dir::size;
constexpr std::uint32_t kSlotsPerCluster = 4 * kSlotsPerSector;

CraftedFat directory_volume(FatType type) {
    CraftedFat v(clusters_for(type), 512, 4, type);
    v.put_slot(v.root(), 0, "DIR        ", kDir, 40, 0);
    v.set_chain({40, 41, 42});
    for (std::uint32_t n = 2; n < 3 * kSlotsPerCluster; ++n)
        v.put_slot(40 + n / kSlotsPerCluster, n % kSlotsPerCluster, numbered(n), kFile, 0, 0);
    v.put_slot(40, 0, ".          ", kDir, 40, 0);
    v.put_slot(40, 1, "..         ", kDir, 0, 0);
    return v;
}

std::size_t files_in_dir(const scan::ScanResults& r) {
    std::size_t n = 0;
    for (const auto& e : r.entries) n += e.path.rfind("/DIR/F", 0) == 0;
    return n;
}

}  // namespace

// An unreadable directory cluster, or one sector of it, skips only the entries it held: the
// readable clusters after it are read, and the listing says exactly how many bytes of
// directory data were lost. A long name cut by the lost sector is not given to the entry
// after it.
TEST(FatDamagedReads, AnUnreadableDirectorySectorSkipsOnlyItsEntries) {
    struct Case {
        const char* what;
        std::uint32_t cluster, first_sector, sectors;
        std::size_t files;
    };
    const std::size_t all = 3 * kSlotsPerCluster - 2;
    const Case cases[] = {
        {"the middle cluster", 41, 0, 4, all - kSlotsPerCluster},
        {"one sector of the middle cluster", 41, 2, 1, all - kSlotsPerSector},
        {"the first sector of the first cluster", 40, 0, 1, all - (kSlotsPerSector - 2)},
        {"the last sector of the last cluster", 42, 3, 1, all - kSlotsPerSector},
    };
    for (const FatType type : kTypes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(scan::fat_type_name(type)) + ": " + c.what);
            CraftedFat v = directory_volume(type);
            testkit::MemoryBlockSource memory(v.bytes());
            testkit::FaultInjectingBlockSource source(memory);
            const dal::ReadFailure bad{v.cluster_offset(c.cluster) + 512ULL * c.first_sector, 512ULL * c.sectors};
            source.fail_range(bad.offset, bad.length);
            const auto r = parse(source);
            EXPECT_EQ(files_in_dir(r), c.files);
            EXPECT_EQ(r.damage.directory_bytes_unread, bad.length);
            EXPECT_EQ(r.read_failures, std::vector<dal::ReadFailure>{bad});
        }
    }
    for (const FatType type : kTypes) {
        SCOPED_TRACE(std::string(scan::fat_type_name(type)) + ": a long name before the lost sector");
        CraftedFat v = directory_volume(type);
        // The long name's two slots end sector 0 of cluster 41; its short entry starts sector 2.
        const std::string short11 = numbered(kSlotsPerCluster + 2 * kSlotsPerSector);
        EXPECT_EQ(v.put_long_name(41, kSlotsPerSector - 2, u"a long name.txt", short11), kSlotsPerSector);
        testkit::MemoryBlockSource memory(v.bytes());
        testkit::FaultInjectingBlockSource source(memory);
        source.fail_range(v.cluster_offset(41) + 512, 512);
        const auto r = parse(source);
        EXPECT_EQ(find_path(r, "/DIR/a long name.txt"), nullptr);
        EXPECT_NE(find_path(r, "/DIR/F00096.TXT"), nullptr);
    }
}

// FAT12/16's fixed root area: a sector of it that cannot be read skips its own sixteen slots.
TEST(FatDamagedReads, AnUnreadableRootSectorSkipsOnlyItsEntries) {
    for (const FatType type : {FatType::Fat12, FatType::Fat16}) {
        SCOPED_TRACE(scan::fat_type_name(type));
        CraftedFat v(clusters_for(type), 512, 1, type);
        for (std::uint32_t n = 0; n < 64; ++n) v.put_slot(0, n, numbered(n), kFile, 0, 0);
        testkit::MemoryBlockSource memory(v.bytes());
        testkit::FaultInjectingBlockSource source(memory);
        source.fail_range(v.root_offset() + 512, 512);
        const auto r = parse(source);
        EXPECT_EQ(r.entries.size(), 64u - kSlotsPerSector);
        EXPECT_EQ(find_path(r, "/F00016.TXT"), nullptr);
        EXPECT_NE(find_path(r, "/F00032.TXT"), nullptr);
        EXPECT_EQ(r.damage.directory_bytes_unread, 512u);
    }
}

// Folders nested far deeper than any real tree: the walk keeps its own stack, enters 4096
// levels, lists the folder below them without entering it, and says so. A folder that names
// an ancestor ends at the visited set, however deep, and is no depth cut.
TEST(FatDamagedReads, TheDepthBoundIsFarAndSaysSoWhenItCuts) {
    constexpr std::uint32_t kLevels = scan::kMaxDirectoryDepth + 2;
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "the deepest folder names the first" : "a straight line of folders");
        // The folder at depth d is cluster 2 + d and holds the one at depth d + 1.
        CraftedFat v(kLevels + 8);
        v.put_slot(2, 0, "D          ", kDir, 3, 0);
        const std::uint32_t levels = loop ? 100 : kLevels;
        for (std::uint32_t d = 1; d <= levels; ++d) {
            const std::uint32_t c = 2 + d;
            v.set_fat(c, v.end_mark());
            v.put_slot(c, 0, ".          ", kDir, c, 0);
            v.put_slot(c, 1, "..         ", kDir, d == 1 ? 0 : c - 1, 0);
            const std::uint32_t child = loop && d == levels ? 3 : c + 1;
            if (d < levels || loop) v.put_slot(c, 2, "D          ", kDir, child, 0);
        }
        testkit::MemoryBlockSource source(v.bytes());
        const auto r = parse(source);
        if (loop) {
            EXPECT_EQ(r.entries.size(), 101u);
            EXPECT_EQ(r.damage.directories_too_deep, 0u);
        } else {
            // The folders at depths 1 to 4096 are entered; the one found in the deepest of them
            // is listed, not entered, so the last level is never met.
            EXPECT_EQ(r.entries.size(), scan::kMaxDirectoryDepth + 1u);
            EXPECT_EQ(r.damage.directories_too_deep, 1u);
        }
    }
}
