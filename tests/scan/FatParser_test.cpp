// The FAT parsers on real FAT12, FAT16 and FAT32 volumes made by mkfs.vfat and mtools, with
// The Sleuth Kit's fls as the oracle where it is right.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "dal/RawDeviceBlockSource.h"
#include "os/IRawDevice.h"
#include "scan/FatParser.h"
#include "scan/ParserSet.h"
#include "tests/scan/CraftedFat.h"
#include "tests/support/FatImageBuilder.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SectorSizeView.h"
#include "tests/support/SleuthKitPaths.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using scan::Recoverability;
using scan::ScanEntry;
using testkit::CraftedFat;
using testkit::FatImageBuilder;
using testkit::read_back;

namespace {

#define REQUIRE_FAT_TOOLS() TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mmd", "mcopy", "mdel", "mdeltree")

std::vector<std::uint8_t> bytes_of(std::size_t n, std::uint64_t seed) { return testkit::pseudo_random_bytes(n, seed); }

const ScanEntry* find_path(const scan::ScanResults& r, const std::string& path) {
    for (const auto& e : r.entries)
        if (e.path == path) return &e;
    return nullptr;
}

std::ptrdiff_t index_of(const scan::ScanResults& r, const std::string& path) {
    for (std::size_t i = 0; i < r.entries.size(); ++i)
        if (r.entries[i].path == path) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

std::unique_ptr<dal::IBlockSource> open_image(const std::filesystem::path& p) {
    auto dev = os::open_raw_device(p.string());
    if (!dev) return nullptr;
    return std::make_unique<dal::RawDeviceBlockSource>(std::move(dev));
}

// The builder's volume as dir / "fat.img", opened; null when it could not be built.
std::unique_ptr<dal::IBlockSource> build_and_open(const FatImageBuilder& b, const testkit::TempDir& dir) {
    if (!b.build(dir / "fat.img")) return nullptr;
    return open_image(dir / "fat.img");
}

// Every live file the builder wrote is listed once under its path and its extents hold exactly
// its contents; every folder is listed as a live directory.
void expect_live_contents(dal::IBlockSource& source, const scan::ScanResults& r, const FatImageBuilder& b,
                          const std::set<std::string>& skip = {}) {
    for (const auto& [path, contents] : b.live_files()) {
        if (skip.count(path)) continue;
        const ScanEntry* e = find_path(r, path);
        ASSERT_NE(e, nullptr) << path;
        EXPECT_FALSE(e->deleted) << path;
        EXPECT_FALSE(e->directory) << path;
        EXPECT_EQ(e->recoverability, Recoverability::NotDeleted) << path;
        EXPECT_EQ(e->size, contents.size()) << path;
        EXPECT_TRUE(read_back(source, *e) == contents) << path << " differs from what was written";
        if (contents.empty()) {
            EXPECT_TRUE(e->extents.empty()) << path;
            EXPECT_EQ(e->inode, 0u) << path;
        }
    }
    for (const auto& dir : b.live_directories()) {
        const ScanEntry* e = find_path(r, dir);
        ASSERT_NE(e, nullptr) << dir;
        EXPECT_TRUE(e->directory) << dir;
        EXPECT_FALSE(e->deleted) << dir;
        EXPECT_EQ(e->recoverability, Recoverability::NotDeleted) << dir;
        EXPECT_TRUE(e->extents.empty()) << dir;
    }
}

// A volume of each FAT type with 512-byte clusters, as small as the type allows.
struct FatKind {
    unsigned bits;
    const char* name;
    std::uint64_t volume_bytes;
};
constexpr FatKind kFatKinds[] = {
    {12, "FAT12", 2ULL << 20},  // about 4,000 clusters
    {16, "FAT16", 16ULL << 20},
    {32, "FAT32", 40ULL << 20},
};

testkit::FatVolumeOptions options_for(const FatKind& kind) {
    testkit::FatVolumeOptions o;
    o.fat_bits = kind.bits;
    o.volume_bytes = kind.volume_bytes;
    return o;
}

using PathMap = std::map<std::string, testkit::SleuthKitEntry>;

struct PathDifferences {
    std::set<std::string> ours_only, theirs_only;
};

// The paths that one side lists and the other does not; those both list must agree on being
// deleted and on being folders.
PathDifferences compare_paths(const PathMap& ours, const PathMap& theirs) {
    PathDifferences d;
    for (const auto& [path, e] : ours) {
        const auto it = theirs.find(path);
        if (it == theirs.end()) {
            d.ours_only.insert(path);
            continue;
        }
        EXPECT_EQ(e.deleted, it->second.deleted) << path;
        EXPECT_EQ(e.directory, it->second.directory) << path;
    }
    for (const auto& [path, e] : theirs)
        if (!ours.count(path)) d.theirs_only.insert(path);
    return d;
}

// Our paths with a lost first byte written as fls writes it ("_" where we write "?").
PathMap ours_as_fls_writes_them(const scan::ScanResults& r) {
    PathMap ours;
    for (const auto& e : r.entries) {
        std::string path = e.path;
        for (std::size_t at = path.find("/?"); at != std::string::npos; at = path.find("/?", at + 1)) path[at + 1] = '_';
        ours[path] = {e.deleted, e.directory};
    }
    return ours;
}

// One volume with everything a quick scan meets on a used stick. Clusters are 512 bytes and
// allocation is first-fit, so the order of steps decides the layout:
//  - F1/GAP1/F2/GAP2/F3, then GAP1 and GAP2 deleted and FRAG.BIN written: FRAG fills both gaps
//    and continues after F3 (three runs);
//  - /DEL holds OLD.BIN, ZERO.DEL, GONE.TXT and the folder TRASH; OLD, ZERO and TRASH are
//    deleted, NEW.BIN then takes OLD's first clusters (OLD is reused), and GONE.TXT is deleted
//    last so its clusters stay free. Nothing is written to /DEL afterwards, so mtools does not
//    reuse the deleted slots.
FatImageBuilder used_volume(testkit::FatVolumeOptions options = {}) {
    FatImageBuilder b(options);
    b.write("/EMPTY.TXT", {})
        .write("/ONE.BIN", bytes_of(1, 1))
        .write("/CLUSTER.BIN", bytes_of(512, 2))
        .write("/MANY.BIN", bytes_of(200'000, 3))
        .write("/DOCS/SUB/DEEP/NOTE.TXT", bytes_of(3000, 4))
        .write("/DOCS/README.MD", bytes_of(700, 5))
        .write("/Long file name.txt", bytes_of(1234, 6))
        .write("/F1.BIN", bytes_of(1024, 7))
        .write("/GAP1.BIN", bytes_of(1536, 8))
        .write("/F2.BIN", bytes_of(1024, 9))
        .write("/GAP2.BIN", bytes_of(2560, 10))
        .write("/F3.BIN", bytes_of(512, 11))
        .remove("/GAP1.BIN")
        .remove("/GAP2.BIN")
        .write("/FRAG.BIN", bytes_of(20 * 512 + 17, 12))
        .write("/DEL/OLD.BIN", bytes_of(8 * 512, 13))
        .write("/DEL/ZERO.DEL", {})
        .write("/DEL/GONE.TXT", bytes_of(5000, 14))
        .write("/DEL/TRASH/INSIDE.TXT", bytes_of(100, 15))
        .remove("/DEL/OLD.BIN")
        .remove("/DEL/ZERO.DEL")
        .remove_tree("/DEL/TRASH")
        .write("/NEW.BIN", bytes_of(1000, 16))
        .remove("/DEL/GONE.TXT");
    return b;
}

// The deleted entries of used_volume() with the names, sizes and grades they must carry.
void expect_deleted_entries(dal::IBlockSource& source, const scan::ScanResults& r) {
    struct Case {
        const char* path;
        std::uint64_t size;
        bool directory;
        Recoverability grade;
        std::size_t extents;
    };
    const Case cases[] = {
        {"/DEL/?LD.BIN", 8 * 512, false, Recoverability::ClustersReused, 1},
        {"/DEL/?ERO.DEL", 0, false, Recoverability::Unknown, 0},
        {"/DEL/?ONE.TXT", 5000, false, Recoverability::ClustersFree, 1},
        {"/DEL/?RASH", 0, true, Recoverability::Unknown, 0},
    };
    for (const auto& c : cases) {
        const ScanEntry* e = find_path(r, c.path);
        ASSERT_NE(e, nullptr) << c.path;
        EXPECT_TRUE(e->deleted) << c.path;
        EXPECT_EQ(e->directory, c.directory) << c.path;
        EXPECT_EQ(e->size, c.size) << c.path;
        EXPECT_EQ(e->recoverability, c.grade) << c.path;
        ASSERT_EQ(e->extents.size(), c.extents) << c.path;
    }
    // A deleted file's guessed extent starts at its first cluster and spans whole clusters;
    // GONE.TXT lay contiguously and nothing overwrote it, so the guess gives back its bytes.
    const ScanEntry* gone = find_path(r, "/DEL/?ONE.TXT");
    EXPECT_EQ(gone->extents[0].length, 10u * 512);
    EXPECT_TRUE(read_back(source, *gone) == bytes_of(5000, 14));
    // A deleted folder whose clusters are free and still hold its entries is walked.
    const ScanEntry* inside = find_path(r, "/DEL/?RASH/?NSIDE.TXT");
    ASSERT_NE(inside, nullptr);
    EXPECT_TRUE(inside->deleted);
    EXPECT_EQ(inside->recoverability, Recoverability::ClustersFree);
    EXPECT_TRUE(read_back(source, *inside) == bytes_of(100, 15));
}

}  // namespace

TEST(FatRealVolume, ListsLiveAndDeletedFilesOfAUsedVolume) {
    REQUIRE_FAT_TOOLS();
    for (const FatKind& kind : kFatKinds) {
        SCOPED_TRACE(kind.name);
        testkit::TempDir dir;
        const auto b = used_volume(options_for(kind));
        auto source = build_and_open(b, dir);
        ASSERT_TRUE(source);

        auto parsers = scan::create_default_parsers();
        EXPECT_EQ(scan::detect_file_system(parsers, *source), kind.name);
        const auto r = scan::parse_file_system(parsers, *source);
        EXPECT_EQ(r.file_system, kind.name);
        EXPECT_FALSE(r.damage.any());

        // The long name is the entry's name; the generated 8.3 name is kept beside it.
        const ScanEntry* long_name = find_path(r, "/Long file name.txt");
        ASSERT_NE(long_name, nullptr);
        EXPECT_EQ(long_name->name, "Long file name.txt");
        EXPECT_EQ(long_name->short_name, "LONGFI~1.TXT");
        expect_live_contents(*source, r, b);

        // Fragmentation really happened: FRAG.BIN lies in three runs and still reads back whole.
        const ScanEntry* frag = find_path(r, "/FRAG.BIN");
        ASSERT_NE(frag, nullptr);
        EXPECT_GE(frag->extents.size(), 3u);
        const ScanEntry* many = find_path(r, "/MANY.BIN");
        ASSERT_NE(many, nullptr);
        std::uint64_t total = 0;
        for (const auto& x : many->extents) total += x.length;
        EXPECT_EQ(total, (200'000 + 511) / 512 * 512);

        expect_deleted_entries(*source, r);

        // Depth-first pre-order: each folder's contents right after the folder's own entry.
        const auto docs = index_of(r, "/DOCS");
        ASSERT_GE(docs, 0);
        EXPECT_EQ(index_of(r, "/DOCS/SUB"), docs + 1);
        EXPECT_EQ(index_of(r, "/DOCS/SUB/DEEP"), docs + 2);
        EXPECT_EQ(index_of(r, "/DOCS/SUB/DEEP/NOTE.TXT"), docs + 3);
        EXPECT_EQ(index_of(r, "/DOCS/README.MD"), docs + 4);
        // No entry is reported twice and "." / ".." are never reported.
        std::set<std::string> live;
        for (const auto& e : r.entries) {
            EXPECT_FALSE(e.name == "." || e.name == "..");
            if (!e.deleted) {
                EXPECT_TRUE(live.insert(e.path).second) << e.path;
            }
        }
    }
}

// fls lists the same paths, live and deleted, folders alike; it writes a deleted entry's lost
// first byte as "_".
TEST(FatRealVolume, TheSleuthKitAgreesOnAUsedVolume) {
    REQUIRE_FAT_TOOLS();
    TARNVIK_REQUIRE_TOOLS("fls");
    for (const FatKind& kind : kFatKinds) {
        SCOPED_TRACE(kind.name);
        testkit::TempDir dir;
        auto source = build_and_open(used_volume(options_for(kind)), dir);
        ASSERT_TRUE(source);
        const auto r = scan::parse_file_system(scan::create_default_parsers(), *source);
        const auto theirs = testkit::sleuth_kit_paths(dir / "fat.img");
        const auto ours = ours_as_fls_writes_them(r);
        auto [ours_only, theirs_only] = compare_paths(ours, theirs);
        EXPECT_TRUE(ours_only.empty()) << "listed by us only: " << ::testing::PrintToString(ours_only);
        EXPECT_TRUE(theirs_only.empty()) << "listed by fls only: " << ::testing::PrintToString(theirs_only);
        EXPECT_EQ(ours.size(), r.entries.size()) << "two entries under one path";
    }
}

// A partitioned drive: sector 0 holds the partition table, so a quick scan of the whole drive
// finds nothing, while the partition's own bytes are a complete volume.
// Deleted folders are walked after the live tree and then moved into place: with several of
// them, nested and side by side between live folders, the listing is still depth-first
// pre-order (each entry right below the nearest folder above it that holds it) and every
// deleted file is listed once.
TEST(FatRealVolume, DeletedFoldersAreListedInPlaceAmongLiveOnes) {
    REQUIRE_FAT_TOOLS();
    testkit::TempDir dir;
    FatImageBuilder b;
    for (const char* folder : {"/A", "/B", "/C", "/D", "/E"})
        for (int i = 0; i < 3; ++i) b.write(std::string(folder) + "/F" + std::to_string(i) + ".TXT", bytes_of(700, i));
    b.write("/B/IN/DEEP.TXT", bytes_of(300, 20)).write("/C/KEEP/X.TXT", bytes_of(300, 21));
    b.write("/C/KEEP/GONE/Y.TXT", bytes_of(300, 22)).remove_tree("/B").remove_tree("/D").remove_tree("/C/KEEP/GONE");
    auto source = build_and_open(b, dir);
    ASSERT_NE(source, nullptr);
    const auto r = scan::FatParser(scan::FatType::Fat32).parse(*source);
    ASSERT_EQ(r.outcome, scan::ScanOutcome::Parsed);

    std::vector<std::string> folders;  // the folders holding the entry being looked at, outermost first
    std::multiset<std::string> deleted_files;
    for (const auto& e : r.entries) {
        while (!folders.empty() && !e.path.starts_with(folders.back() + "/")) folders.pop_back();
        const std::string parent = e.path.substr(0, e.path.rfind('/'));
        EXPECT_EQ(parent, folders.empty() ? "" : folders.back()) << e.path;
        if (e.directory) folders.push_back(e.path);
        if (e.deleted && !e.directory) deleted_files.insert(e.path.substr(e.path.rfind('/') + 1));
    }
    // Deleted names lose their first letter; the files of /B (3 and IN/DEEP.TXT), /D (3) and
    // /C/KEEP/GONE (Y.TXT).
    EXPECT_EQ(deleted_files.count("?0.TXT"), 2u);
    EXPECT_EQ(deleted_files.count("?EEP.TXT"), 1u);
    EXPECT_EQ(deleted_files.count("?.TXT"), 1u);
    EXPECT_EQ(deleted_files.size(), 8u);
    EXPECT_NE(find_path(r, "/?/?N/?EEP.TXT"), nullptr);
    EXPECT_EQ(index_of(r, "/C/KEEP/?ONE"), index_of(r, "/C/KEEP/X.TXT") + 1);
}

TEST(FatRealVolume, PartitionedDriveIsNotParsedFromSectorZero) {
    REQUIRE_FAT_TOOLS();
    TARNVIK_REQUIRE_TOOLS("sfdisk");
    struct Case {
        FatKind kind;
        const char* type;  // the partition type
    };
    for (const Case& c : {Case{kFatKinds[1], "6"}, Case{kFatKinds[2], "c"}}) {
        SCOPED_TRACE(c.kind.name);
        testkit::TempDir dir;
        testkit::FatVolumeOptions o = options_for(c.kind);
        o.offset = 1 << 20;
        o.image_bytes = o.offset + o.volume_bytes + (1 << 20);
        FatImageBuilder b(o);
        b.write("/A.TXT", bytes_of(777, 21)).write("/D/B.BIN", bytes_of(4000, 22));
        ASSERT_TRUE(b.build(dir / "disk.img"));
        ASSERT_TRUE(testkit::run_or_fail("echo 'start=2048, size=" + std::to_string(o.volume_bytes / 512) +
                                         ", type=" + c.type + "' | sfdisk -q " +
                                         testkit::shell_quote((dir / "disk.img").string())));
        auto source = open_image(dir / "disk.img");
        ASSERT_TRUE(source);
        auto parsers = scan::create_default_parsers();
        EXPECT_EQ(scan::detect_file_system(parsers, *source), "");
        const auto whole = scan::parse_file_system(parsers, *source);
        EXPECT_EQ(whole.file_system, "");
        EXPECT_TRUE(whole.entries.empty());
        // The same bytes cut out at the offset are a complete volume.
        auto all = testkit::read_file_bytes(dir / "disk.img");
        testkit::MemoryBlockSource volume(
            std::vector<std::uint8_t>(all.begin() + o.offset, all.begin() + o.offset + o.volume_bytes));
        const auto r = scan::parse_file_system(parsers, volume);
        EXPECT_EQ(r.file_system, c.kind.name);
        expect_live_contents(volume, r, b);
    }
}

// A tree 40 folders deep, as anyone can make one, is walked to its bottom: loops are the
// visited set's to stop, and no depth bound reaches anywhere near real trees.
TEST(FatRealVolume, ListsEveryLevelOfAFortyLevelTree) {
    REQUIRE_FAT_TOOLS();
    for (const FatKind& kind : kFatKinds) {
        SCOPED_TRACE(kind.name);
        testkit::TempDir dir;
        FatImageBuilder b(options_for(kind));
        std::string path;
        for (int level = 1; level <= 40; ++level) {
            path += (level < 10 ? "/L0" : "/L") + std::to_string(level);
            b.write(path + "/F.TXT", bytes_of(10, static_cast<std::uint64_t>(level)));
        }
        ASSERT_TRUE(b.build(dir / "deep.img"));
        auto source = open_image(dir / "deep.img");
        ASSERT_TRUE(source);
        const auto r = scan::parse_file_system(scan::create_default_parsers(), *source);
        EXPECT_EQ(r.entries.size(), 80u);
        expect_live_contents(*source, r, b);
        EXPECT_EQ(r.damage.directories_too_deep, 0u);
    }
}

// Sector sizes from 512 to 4096 bytes, clusters of several sectors, and fixed roots of other
// sizes than mkfs.vfat's default (a floppy's 224 slots, a card's 1024), on each FAT type.
TEST(FatRealVolume, SectorClusterAndRootSizes) {
    REQUIRE_FAT_TOOLS();
    struct Case {
        unsigned bits;
        std::uint32_t sector, sectors_per_cluster;
        std::uint64_t volume_bytes;
        std::uint32_t root_entries = 0;
    };
    const Case cases[] = {
        {12, 512, 1, 1440ULL << 10, 224}, {12, 1024, 1, 4ULL << 20},  {12, 2048, 2, 8ULL << 20},
        {12, 4096, 1, 8ULL << 20},        {16, 512, 8, 40ULL << 20},  {16, 1024, 4, 40ULL << 20, 1024},
        {16, 2048, 2, 40ULL << 20},       {16, 4096, 1, 40ULL << 20}, {32, 512, 8, 300ULL << 20},
        {32, 4096, 1, 300ULL << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("FAT" + std::to_string(c.bits) + ", sector " + std::to_string(c.sector) + " x " +
                     std::to_string(c.sectors_per_cluster) + ", root " + std::to_string(c.root_entries));
        testkit::TempDir dir;
        testkit::FatVolumeOptions o;
        o.fat_bits = c.bits;
        o.sector_size = c.sector;
        o.sectors_per_cluster = c.sectors_per_cluster;
        o.volume_bytes = c.volume_bytes;
        o.root_entries = c.root_entries;
        FatImageBuilder b(o);
        b.write("/A.BIN", bytes_of(5000, 31))
            .write("/B.BIN", bytes_of(4096, 32))
            .write("/C.BIN", bytes_of(9000, 33))
            .remove("/B.BIN")
            .write("/S/D.BIN", bytes_of(20000, 34))
            .write("/S/GONE.BIN", bytes_of(10000, 35))
            .remove("/S/GONE.BIN");
        ASSERT_TRUE(b.build(dir / "fat.img"));
        auto image = open_image(dir / "fat.img");
        ASSERT_TRUE(image);
        // Seen as a drive whose logical sectors are c.sector bytes, which refuses smaller reads.
        testkit::SectorSizeView drive(*image, c.sector);
        auto parsers = scan::create_default_parsers();
        EXPECT_EQ(scan::detect_file_system(parsers, drive), "FAT" + std::to_string(c.bits));
        const auto r = scan::parse_file_system(parsers, drive);
        expect_live_contents(drive, r, b);
        const ScanEntry* gone = find_path(r, "/S/?ONE.BIN");
        ASSERT_NE(gone, nullptr);
        EXPECT_EQ(gone->recoverability, Recoverability::ClustersFree);
        EXPECT_TRUE(read_back(drive, *gone) == bytes_of(10000, 35));
    }
}

namespace {

// Names of 255 characters are the most a long name holds.
std::string longest_name() {
    std::string name = "Long name ";
    for (int i = 0; name.size() < 251; ++i) name += std::to_string(i % 10);
    return name + ".txt";
}

// Live and deleted long names in several scripts, case-flag and code-page short names, a
// deleted folder tree, and two deleted folders whose clusters were reused. Allocation is
// first-fit from cluster 2, so the order of the steps decides what is reused:
//  - /Old1/Reused is deleted and /Other/FILLER.BIN then takes its clusters;
//  - /Old2/Reused is deleted, /Other/TEMP.BIN takes its clusters and is deleted: they are free
//    again but hold file bytes, not directory entries. (Each in a folder of its own, as mtools
//    gives a deleted entry's slots to the next name made in its folder.)
//  - /Trash is deleted after the last write, so its clusters still hold its tree. Its folder
//    Many holds empty files only, so its own clusters lie one after the other and hold more
//    entries than one cluster does;
//  - the deleted root files go last, so nothing reuses their directory slots.
// mtools cannot write characters outside the Basic Multilingual Plane: "emoji ab party.txt"
// gets its "ab" turned into a surrogate pair afterwards (see put_emoji).
FatImageBuilder names_volume(const FatKind& kind) {
    FatImageBuilder b(options_for(kind));
    // First: mtools finds no room for its 21 slots once the root holds other entries.
    b.write("/" + longest_name(), bytes_of(14, 50))
        .mkdir("/Other")
        .write("/Old1/Reused/gone.txt", bytes_of(700, 41))
        .remove_tree("/Old1/Reused")
        .write("/Other/FILLER.BIN", bytes_of(3000, 42))
        .write("/Old2/Reused/gone too.txt", bytes_of(700, 43))
        .remove_tree("/Old2/Reused")
        .write("/Other/TEMP.BIN", bytes_of(3000, 44))
        .remove("/Other/TEMP.BIN")
        .write("/Photos/Summer trip 0001.jpg", bytes_of(5000, 45))
        .write("/Café crème.txt", bytes_of(10, 46))
        .write("/Привет мир.txt", bytes_of(11, 47))
        .write("/日本語のファイル.txt", bytes_of(12, 48))
        .write("/emoji ab party.txt", bytes_of(13, 49))
        .write("/readme.txt", bytes_of(15, 51))
        .write("/lower.TXT", bytes_of(16, 52))
        .write("/UPPER.txt", bytes_of(17, 53))
        .write("/\xC3\x84PFEL.TXT", bytes_of(18, 54))
        .write("/old-draft.txt", bytes_of(1500, 55))
        .write("/Élan vital.txt", bytes_of(19, 56))
        .write("/Отчёт.txt", bytes_of(20, 57))
        .write("/.bashrc", bytes_of(21, 58))
        .write("/+plus.txt", bytes_of(22, 59))
        .write("/OLD.BIN", bytes_of(23, 60));
    for (int i = 0; i < 20; ++i) b.write("/Trash/Many/empty file number " + std::to_string(i) + ".txt", {});
    b.write("/Trash/top.txt", bytes_of(900, 61))
        .write("/Trash/Sub/deep file.txt", bytes_of(2600, 62))
        .write("/Trash/Sub/Sub2/Übersicht März.txt", bytes_of(100, 63))
        .mkdir("/Trash/Empty")
        .remove_tree("/Trash");
    for (const char* gone : {"/old-draft.txt", "/Élan vital.txt", "/Отчёт.txt", "/.bashrc", "/+plus.txt", "/OLD.BIN"})
        b.remove(gone);
    return b;
}

// The deleted files of names_volume() by the path they must be listed under, with their bytes.
std::map<std::string, std::vector<std::uint8_t>> names_volume_deleted_files() {
    std::map<std::string, std::vector<std::uint8_t>> files = {
        {"/old-draft.txt", bytes_of(1500, 55)},
        {"/Élan vital.txt", bytes_of(19, 56)},
        {"/Отчёт.txt", bytes_of(20, 57)},
        {"/.bashrc", bytes_of(21, 58)},
        {"/+plus.txt", bytes_of(22, 59)},
        {"/?LD.BIN", bytes_of(23, 60)},
        {"/Trash/?op.txt", bytes_of(900, 61)},  // no long name: "top.txt" fits with case flags
        {"/Trash/Sub/deep file.txt", bytes_of(2600, 62)},
        {"/Trash/Sub/Sub2/Übersicht März.txt", bytes_of(100, 63)},
    };
    for (int i = 0; i < 20; ++i) files["/Trash/Many/empty file number " + std::to_string(i) + ".txt"] = {};
    return files;
}

// Replaces the UTF-16 units "ab" of the name "emoji ab party.txt" by U+1F600 as a surrogate pair.
void put_emoji(const std::filesystem::path& image) {
    auto bytes = testkit::read_file_bytes(image);
    const std::vector<std::uint8_t> ab = {' ', 0, 'a', 0, 'b', 0, ' ', 0, 'p', 0};
    const auto at = std::search(bytes.begin(), bytes.end(), ab.begin(), ab.end());
    ASSERT_NE(at, bytes.end());
    const std::uint8_t pair[4] = {0x3D, 0xD8, 0x00, 0xDE};
    std::copy(pair, pair + 4, at + 2);
    testkit::write_file_bytes(image, bytes);
}

// names_volume() as dir / "fat.img", opened; null when it could not be built.
std::unique_ptr<dal::IBlockSource> open_names_volume(const testkit::TempDir& dir, const FatKind& kind) {
    if (!names_volume(kind).build(dir / "fat.img")) return nullptr;
    put_emoji(dir / "fat.img");
    return open_image(dir / "fat.img");
}

}  // namespace

TEST(FatRealVolume, LongNamesShortNamesAndDeletedTrees) {
    REQUIRE_FAT_TOOLS();
    for (const FatKind& kind : kFatKinds) {
        SCOPED_TRACE(kind.name);
        testkit::TempDir dir;
        auto source = open_names_volume(dir, kind);
        ASSERT_TRUE(source);
        const auto r = scan::parse_file_system(scan::create_default_parsers(), *source);

        expect_live_contents(*source, r, names_volume(kind), {"/emoji ab party.txt"});
        EXPECT_NE(find_path(r, "/emoji \xF0\x9F\x98\x80 party.txt"), nullptr);

        // The 8.3 name beside the long one; without a long name the case flags and code page 437
        // give the name.
        struct Names {
            const char* path;
            const char* short_name;
        };
        const Names names[] = {
            {"/Photos/Summer trip 0001.jpg", "SUMMER~1.JPG"},
            {"/Café crème.txt", "CAFÉCR~1.TXT"},
            {"/Привет мир.txt", "______~1.TXT"},
            {"/readme.txt", "readme.txt"},
            {"/lower.TXT", "lower.TXT"},
            {"/UPPER.txt", "UPPER.txt"},
            {"/ÄPFEL.TXT", "ÄPFEL.TXT"},
            {"/old-draft.txt", "OLD-DR~1.TXT"},
            {"/Élan vital.txt", "ÉLANVI~1.TXT"},
            {"/Отчёт.txt", "_____.TXT"},
            {"/.bashrc", "BASHRC~1"},
            {"/+plus.txt", "_PLUS~1.TXT"},
            {"/?LD.BIN", "?LD.BIN"},
            {"/Trash", "TRASH"},
            {"/Trash/Sub/Sub2/Übersicht März.txt", "ÜBERSI~1.TXT"},
            {"/Trash/?op.txt", "?op.txt"},
        };
        for (const auto& n : names) {
            const ScanEntry* e = find_path(r, n.path);
            ASSERT_NE(e, nullptr) << n.path;
            EXPECT_EQ(e->short_name, n.short_name) << n.path;
        }
        const ScanEntry* longest = find_path(r, "/" + longest_name());
        ASSERT_NE(longest, nullptr);
        EXPECT_EQ(longest->name.size(), 255u);

        // Every deleted file, in the deleted tree too, is listed under its whole name, is free and
        // reads back as it was written.
        for (const auto& [path, contents] : names_volume_deleted_files()) {
            const ScanEntry* e = find_path(r, path);
            ASSERT_NE(e, nullptr) << path;
            EXPECT_TRUE(e->deleted) << path;
            EXPECT_EQ(e->size, contents.size()) << path;
            EXPECT_EQ(e->recoverability, contents.empty() ? Recoverability::Unknown : Recoverability::ClustersFree) << path;
            EXPECT_TRUE(read_back(*source, *e) == contents) << path;
        }
        for (const char* folder : {"/Trash", "/Trash/Many", "/Trash/Sub", "/Trash/Sub/Sub2", "/Trash/Empty"}) {
            const ScanEntry* e = find_path(r, folder);
            ASSERT_NE(e, nullptr) << folder;
            EXPECT_TRUE(e->deleted && e->directory) << folder;
            EXPECT_EQ(e->recoverability, Recoverability::Unknown) << folder;
        }
        // Each deleted folder's contents follow its own entry.
        EXPECT_EQ(index_of(r, "/Trash/Many"), index_of(r, "/Trash") + 1);
        EXPECT_EQ(index_of(r, "/Trash/Many/empty file number 0.txt"), index_of(r, "/Trash") + 2);
        // Folders whose clusters were reused are listed and not entered.
        for (const char* folder : {"/Old1/Reused", "/Old2/Reused"}) {
            const ScanEntry* e = find_path(r, folder);
            ASSERT_NE(e, nullptr) << folder;
            EXPECT_TRUE(e->deleted && e->directory) << folder;
            for (const auto& x : r.entries) EXPECT_NE(x.path.rfind(std::string(folder) + "/", 0), 0u) << x.path;
        }
    }
}

// The same volume through fls: every path agrees but for the known differences below.
TEST(FatRealVolume, TheSleuthKitAgreesOnLongNamesAndDeletedTrees) {
    REQUIRE_FAT_TOOLS();
    TARNVIK_REQUIRE_TOOLS("fls");
    for (const FatKind& kind : kFatKinds) {
        SCOPED_TRACE(kind.name);
        testkit::TempDir dir;
        auto source = open_names_volume(dir, kind);
        ASSERT_TRUE(source);
        const auto r = scan::parse_file_system(scan::create_default_parsers(), *source);

        auto theirs = testkit::sleuth_kit_paths(dir / "fat.img");
        // fls's name, ours, and why they differ.
        struct Difference {
            std::string fls, ours, why;
        };
        const Difference known[] = {
            {"/_LD.BIN", "/?LD.BIN", "a lost first byte: fls writes \"_\", we \"?\""},
            {"/Trash/_op.txt", "/Trash/?op.txt", "a lost first byte"},
            {"/Other/_EMP.BIN", "/Other/?EMP.BIN", "a lost first byte"},
            {"/^PFEL.TXT", "/ÄPFEL.TXT", "fls shows short-name bytes above 127 as \"^\""},
            {"/" + longest_name().substr(0, 247), "/" + longest_name(), "fls cuts names at 247 characters"},
        };
        for (const auto& d : known) {
            SCOPED_TRACE(d.why);
            const auto it = theirs.find(d.fls);
            ASSERT_NE(it, theirs.end()) << d.fls << ": the difference is gone";
            theirs[d.ours] = it->second;
            theirs.erase(it);
        }
        PathMap ours;
        for (const auto& e : r.entries) ours[e.path] = {e.deleted, e.directory};
        auto [ours_only, theirs_only] = compare_paths(ours, theirs);
        // fls reads only the first cluster of a deleted folder, so it lists some of Many's files.
        const std::string many = "/Trash/Many/";
        const auto in_many = [&](const std::string& path) { return path.rfind(many, 0) == 0; };
        EXPECT_TRUE(std::any_of(theirs.begin(), theirs.end(), [&](const auto& kv) { return in_many(kv.first); }));
        EXPECT_EQ(std::erase_if(ours_only, in_many) > 0, true) << "fls lists all of " << many;
        EXPECT_TRUE(ours_only.empty()) << "listed by us only: " << ::testing::PrintToString(ours_only);
        EXPECT_TRUE(theirs_only.empty()) << "listed by fls only: " << ::testing::PrintToString(theirs_only);
    }
}
