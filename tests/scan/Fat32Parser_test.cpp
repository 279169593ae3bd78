// The FAT32 parser on real volumes made by mkfs.vfat and mtools, and on hand-made volumes for
// the damaged structures tools never write.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "dal/RawDeviceBlockSource.h"
#include "os/IRawDevice.h"
#include "scan/Fat32Parser.h"
#include "scan/ParserSet.h"
#include "tests/scan/CraftedFat32.h"
#include "tests/support/FatImageBuilder.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/SectorSizeView.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/ReadBack.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using scan::Recoverability;
using scan::ScanEntry;
using testkit::CraftedFat32;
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
    // A deleted folder is not walked.
    for (const auto& e : r.entries) EXPECT_EQ(e.path.find("/DEL/?RASH/"), std::string::npos) << e.path;
}

}  // namespace

TEST(Fat32RealVolume, ListsLiveAndDeletedFilesOfAUsedVolume) {
    REQUIRE_FAT_TOOLS();
    testkit::TempDir dir;
    auto b = used_volume();
    ASSERT_TRUE(b.build(dir / "fat.img"));
    auto source = open_image(dir / "fat.img");
    ASSERT_TRUE(source);

    auto parsers = scan::create_default_parsers();
    EXPECT_EQ(scan::detect_file_system(parsers, *source), "FAT32");
    const auto r = scan::parse_file_system(parsers, *source);
    EXPECT_EQ(r.file_system, "FAT32");

    // The long name is not decoded: mtools gave the file its generated 8.3 name.
    const auto long_name = std::find_if(r.entries.begin(), r.entries.end(), [](const ScanEntry& e) {
        return e.name.rfind("LONGFI~", 0) == 0 && e.name.ends_with(".TXT");
    });
    ASSERT_NE(long_name, r.entries.end());
    EXPECT_EQ(long_name->path, "/" + long_name->name);
    EXPECT_TRUE(read_back(*source, *long_name) == bytes_of(1234, 6));
    // Files written under a long name are checked above under their short one.
    expect_live_contents(*source, r, b, {"/Long file name.txt"});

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

TEST(Fat32RealVolume, TheSleuthKitAgreesOnTheLiveFiles) {
    REQUIRE_FAT_TOOLS();
    TARNVIK_REQUIRE_TOOLS("fls");
    testkit::TempDir dir;
    auto b = used_volume();
    ASSERT_TRUE(b.build(dir / "fat.img"));
    auto source = open_image(dir / "fat.img");
    ASSERT_TRUE(source);
    const auto r = scan::Fat32Parser().parse(*source);
    // fls -r -u -p lists live entries with full paths; it prints long names where there are any.
    const auto listing = testkit::run_command("fls -r -u -p " + testkit::shell_quote((dir / "fat.img").string()));
    ASSERT_EQ(listing.exit_code, 0) << listing.output;
    std::set<std::string> theirs, ours;
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos || line.find("$") != std::string::npos) continue;
        const std::string name = "/" + line.substr(tab + 1);
        if (name != "/Long file name.txt") theirs.insert(name);
    }
    for (const auto& e : r.entries)
        if (!e.deleted && e.name.rfind("LONGFI~", 0) != 0) ours.insert(e.path);
    EXPECT_EQ(ours, theirs);
}

// A partitioned drive: sector 0 holds the partition table, so a quick scan of the whole drive
// finds nothing, while the partition's own bytes are a complete volume.
TEST(Fat32RealVolume, PartitionedDriveIsNotParsedFromSectorZero) {
    REQUIRE_FAT_TOOLS();
    TARNVIK_REQUIRE_TOOLS("sfdisk");
    testkit::TempDir dir;
    testkit::FatVolumeOptions o;
    o.offset = 1 << 20;
    o.image_bytes = o.offset + o.volume_bytes + (1 << 20);
    FatImageBuilder b(o);
    b.write("/A.TXT", bytes_of(777, 21)).write("/D/B.BIN", bytes_of(4000, 22));
    ASSERT_TRUE(b.build(dir / "disk.img"));
    ASSERT_TRUE(testkit::run_or_fail("echo 'start=2048, size=" + std::to_string(o.volume_bytes / 512) +
                                     ", type=c' | sfdisk -q " + testkit::shell_quote((dir / "disk.img").string())));
    auto source = open_image(dir / "disk.img");
    ASSERT_TRUE(source);
    auto parsers = scan::create_default_parsers();
    EXPECT_EQ(scan::detect_file_system(parsers, *source), "");
    const auto whole = scan::parse_file_system(parsers, *source);
    EXPECT_EQ(whole.file_system, "");
    EXPECT_TRUE(whole.entries.empty());
    // The same bytes cut out at the offset are a complete volume.
    auto all = testkit::read_file_bytes(dir / "disk.img");
    testkit::MemoryBlockSource volume(std::vector<std::uint8_t>(all.begin() + o.offset, all.begin() + o.offset + o.volume_bytes));
    const auto r = scan::parse_file_system(parsers, volume);
    EXPECT_EQ(r.file_system, "FAT32");
    expect_live_contents(volume, r, b);
}

// Depth 0 is the root. Folders at depths 1 to 32 are walked; the folder entry found inside
// depth 32 (L33) is listed but not entered, so nothing below it is listed.
TEST(Fat32RealVolume, WalksThirtyTwoLevelsBelowTheRoot) {
    REQUIRE_FAT_TOOLS();
    testkit::TempDir dir;
    FatImageBuilder b;
    std::string path;
    for (int level = 1; level <= 40; ++level) {
        char name[8];
        std::snprintf(name, sizeof name, "L%02d", level);
        path += "/" + std::string(name);
        b.write(path + "/F.TXT", bytes_of(10, static_cast<std::uint64_t>(level)));
    }
    ASSERT_TRUE(b.build(dir / "deep.img"));
    auto source = open_image(dir / "deep.img");
    ASSERT_TRUE(source);
    const auto r = scan::Fat32Parser().parse(*source);
    std::string p;
    for (int level = 1; level <= 40; ++level) {
        char name[8];
        std::snprintf(name, sizeof name, "L%02d", level);
        p += "/" + std::string(name);
        EXPECT_EQ(find_path(r, p) != nullptr, level <= 33) << "folder at depth " << level;
        EXPECT_EQ(find_path(r, p + "/F.TXT") != nullptr, level <= 32) << "file at depth " << level + 1;
    }
    EXPECT_EQ(r.entries.size(), 33u + 32u);
}

TEST(Fat32RealVolume, LargerClustersAndFourKibiByteSectors) {
    REQUIRE_FAT_TOOLS();
    struct Case {
        std::uint32_t sector, sectors_per_cluster;
        std::uint64_t volume_bytes;
    };
    for (const Case c : {Case{512, 8, 300ULL << 20}, Case{4096, 1, 300ULL << 20}}) {
        SCOPED_TRACE("sector " + std::to_string(c.sector) + " x " + std::to_string(c.sectors_per_cluster));
        testkit::TempDir dir;
        testkit::FatVolumeOptions o;
        o.sector_size = c.sector;
        o.sectors_per_cluster = c.sectors_per_cluster;
        o.volume_bytes = c.volume_bytes;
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
        EXPECT_EQ(scan::detect_file_system(parsers, drive), "FAT32");
        const auto r = scan::parse_file_system(parsers, drive);
        expect_live_contents(drive, r, b);
        const ScanEntry* gone = find_path(r, "/S/?ONE.BIN");
        ASSERT_NE(gone, nullptr);
        EXPECT_EQ(gone->recoverability, Recoverability::ClustersFree);
        EXPECT_TRUE(read_back(drive, *gone) == bytes_of(10000, 35));
    }
}
