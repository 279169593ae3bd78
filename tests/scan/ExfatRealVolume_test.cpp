// exFAT parser on volumes made by mkfs.exfat and filled through an exfat-fuse mount.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/ByteReader.h"
#include "scan/ExfatBootSectorLayout.h"
#include "scan/ExfatEntryLayout.h"
#include "scan/ExfatParser.h"
#include "scan/ParserSet.h"
#include "tests/support/DeepTree.h"
#include "tests/support/FlsListing.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/ReadBack.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using scan::Recoverability;
using scan::ScanEntry;
using scan::ScanResults;
using testkit::read_back;
using testkit::run_command;
using testkit::shell_quote;
namespace fs = std::filesystem;

namespace {

struct Volume {
    std::vector<std::uint8_t> image;
    std::map<std::string, std::vector<std::uint8_t>> live_files;  // path as the parser builds it
    std::map<std::string, std::vector<std::uint8_t>> deleted_files;
    std::map<std::string, std::vector<std::uint8_t>> removed_tree;  // the files of /gone, removed with rm -r
    std::set<std::string> live_directories;
    ScanResults results;
};

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The files, folders and deletions of the volume most tests here read.
void fill_main(const fs::path& mnt, Volume& v) {
    std::uint64_t seed = 1;
    auto file = [&](const std::string& rel, std::size_t size) {
        auto bytes = testkit::pseudo_random_bytes(size, seed++);
        write(mnt / rel, bytes);
        v.live_files["/" + rel] = bytes;
    };
    auto directory = [&](const std::string& rel) {
        fs::create_directories(mnt / rel);
        for (fs::path p = rel; !p.empty(); p = p.parent_path()) v.live_directories.insert("/" + p.string());
    };

    file("one.txt", 1);
    directory("docs/reports/2026/q4");
    file("docs/reports/2026/q4/summary.bin", 10000);
    file("docs/readme.txt", 700);
    file("big.bin", 300000);  // one write: contiguous, without FAT chain
    // Growing two files in turn interleaves their clusters, so both need FAT chains.
    std::vector<std::uint8_t> f1, f2;
    for (int i = 0; i < 6; ++i) {
        auto a = testkit::pseudo_random_bytes(4096, 100 + i), b = testkit::pseudo_random_bytes(4096, 200 + i);
        write(mnt / "frag1.bin", a, true);
        write(mnt / "frag2.bin", b, true);
        f1.insert(f1.end(), a.begin(), a.end());
        f2.insert(f2.end(), b.begin(), b.end());
    }
    v.live_files["/frag1.bin"] = f1;
    v.live_files["/frag2.bin"] = f2;
    {
        const std::string long_name = std::string(200, 'n') + ".dat";
        auto bytes = testkit::pseudo_random_bytes(5000, seed++);
        write(mnt / long_name, bytes);
        v.live_files["/" + long_name] = bytes;
        // UTF-16: c a f é - Ω m e g a - (surrogate pair) . t x t
        file("caf\xc3\xa9-\xce\xa9mega-\xf0\x9f\x98\x80.txt", 3000);
    }
    // Cyrillic, Japanese and Arabic names, a folder among them.
    directory("\xd0\x94\xd0\xbe\xd0\xba\xd1\x83\xd0\xbc\xd0\xb5\xd0\xbd\xd1\x82\xd1\x8b");
    file(
        "\xd0\x94\xd0\xbe\xd0\xba\xd1\x83\xd0\xbc\xd0\xb5\xd0\xbd\xd1\x82\xd1\x8b/"
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt",
        900);
    file("\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a.txt", 40);
    // 150 sets of three entries: 450 slots over four 4 KiB clusters, several sets crossing.
    directory("many");
    for (int i = 1; i <= 150; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/entry_%03d.txt", i);
        file(name, 100 + i);
    }
    directory("trash");
    file("trash/old.bin", 30000);
    file("trash/victim.bin", 8192);
    directory("gone/sub");
    file("gone/c1.txt", 10);
    file("gone/c2.txt", 5000);
    file("gone/sub/c3.txt", 20);
    file("gone/sub/r\xc3\xa9sum\xc3\xa9 \xf0\x9f\x93\x84.bin", 9000);

    // The victim's clusters are the lowest free ones when reuser.bin is written.
    fs::remove(mnt / "trash/victim.bin");
    v.deleted_files["/trash/victim.bin"] = v.live_files.extract("/trash/victim.bin").mapped();
    file("reuser.bin", 8192);
    fs::remove(mnt / "trash/old.bin");
    v.deleted_files["/trash/old.bin"] = v.live_files.extract("/trash/old.bin").mapped();
    fs::remove_all(mnt / "gone");
    for (auto it = v.live_files.begin(); it != v.live_files.end();) {
        if (!it->first.starts_with("/gone/")) {
            ++it;
            continue;
        }
        v.removed_tree.insert(*it);
        it = v.live_files.erase(it);
    }
    std::erase_if(v.live_directories, [](const std::string& p) { return p.starts_with("/gone"); });

}

// Makes an exFAT volume of size_mib MiB in image on a drive with the given logical sector
// size, lets fill() write through an exfat-fuse mount, and detaches again. Returns why it
// cannot be done here (the test skips), or "" (failures are reported).
template <typename Fill>
std::string make_volume(const fs::path& image, unsigned size_mib, std::uint32_t sector, Fill fill) {
    // As root exfat-fuse insists on a block device, so the image goes through a loop device.
    if (auto why = testkit::loop_devices_unavailable(); !why.empty()) return why;
    const std::string missing = testkit::missing_tool({"mkfs.exfat", "mount.exfat-fuse"});
    if (!missing.empty()) return "needs " + missing + " on PATH";
    if (!fs::exists("/dev/fuse")) return "needs FUSE (/dev/fuse)";
    const fs::path mnt = image.parent_path() / "mnt";
    {
        std::ofstream(image).close();
        fs::resize_file(image, std::uint64_t{size_mib} << 20);
    }
    std::string error;
    auto loop = testkit::LoopDevice::attach(image, error, sector);
    if (!loop) {
        ADD_FAILURE() << error;
        return "";
    }
    auto mk = run_command("mkfs.exfat -c 4096 " + shell_quote(loop->node()));
    if (mk.exit_code != 0) {
        ADD_FAILURE() << "mkfs.exfat failed: " << mk.output;
        return "";
    }
    if (!loop->mount("mount.exfat-fuse " + shell_quote(loop->node()) + " " + shell_quote(mnt.string()), mnt, error))
        return "exfat-fuse cannot mount here: " + error;
    fill(mnt);
    loop->detach();
    return "";
}

ScanResults parse_image(const std::vector<std::uint8_t>& image, std::uint32_t sector = 512) {
    testkit::MemoryBlockSource source(image, sector);
    return scan::ExfatParser().parse(source);
}

// Changes the entry set in the root directory's first cluster whose data starts at
// first_cluster, and sets its checksum again, as a tool that edits sets would.
bool patch_root_set(std::vector<std::uint8_t>& image, std::uint32_t first_cluster,
                    const std::function<void(std::uint8_t* set)>& patch) {
    namespace boot = scan::exfat_boot;
    namespace entry = scan::exfat_entry;
    const common::ByteReader b(image);
    const std::uint64_t bps = 1ull << image[boot::bytes_per_sector_shift];
    const std::uint64_t cs = bps << image[boot::sectors_per_cluster_shift];
    const std::uint64_t root = b.le32(boot::heap_offset) * bps + (b.le32(boot::root_cluster) - 2ull) * cs;
    for (std::uint64_t e = root; e < root + cs; e += entry::size) {
        std::uint8_t* set = &image[e];
        if (set[entry::entry_type] != (entry::in_use | scan::exfat_file::type) ||
            b.le32(e + entry::size + scan::exfat_stream::first_cluster) != first_cluster)
            continue;
        patch(set);
        const std::size_t bytes = (1u + set[scan::exfat_file::secondary_count]) * entry::size;
        std::uint16_t sum = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            if (i != 2 && i != 3) sum = static_cast<std::uint16_t>(((sum << 15) | (sum >> 1)) + set[i]);
        set[2] = static_cast<std::uint8_t>(sum);
        set[3] = static_cast<std::uint8_t>(sum >> 8);
        return true;
    }
    return false;
}

// Builds the volume every test here reads, on a drive with the given logical sector size.
// Returns why it cannot be built here (the test skips), or "" (failures are reported).
std::string build_volume(Volume& v, std::uint32_t sector = 512) {
    testkit::TempDir dir;
    const fs::path image = dir / "exfat.img";
    const std::string why = make_volume(image, 16, sector, [&](const fs::path& mnt) { fill_main(mnt, v); });
    if (!why.empty()) return why;
    v.image = testkit::read_file_bytes(image);
    testkit::MemoryBlockSource source(v.image, sector);
    scan::ExfatParser parser;
    if (!parser.probe(source)) return "";  // the tests fail on the empty results
    v.results = parser.parse(source);
    return "";
}

const ScanEntry* find(const ScanResults& r, const std::string& path) {
    for (const auto& e : r.entries)
        if (e.path == path) return &e;
    return nullptr;
}

#define BUILD_VOLUME_OR_SKIP(v) \
    Volume v;                   \
    if (auto why__ = build_volume(v); !why__.empty()) GTEST_SKIP() << why__

TEST(ExfatRealVolume, LiveFilesReadBackFromTheirExtents) {
    for (std::uint32_t sector : {512u, 4096u}) {
        SCOPED_TRACE("sector size " + std::to_string(sector));
        Volume v;
        if (auto why = build_volume(v, sector); !why.empty()) GTEST_SKIP() << why;
        ASSERT_EQ(v.results.file_system, "exFAT");
        for (const auto& [path, bytes] : v.live_files) {
            SCOPED_TRACE(path);
            const ScanEntry* e = find(v.results, path);
            ASSERT_TRUE(e);
            EXPECT_FALSE(e->deleted);
            EXPECT_FALSE(e->directory);
            EXPECT_EQ(e->recoverability, Recoverability::NotDeleted);
            EXPECT_EQ(e->size, bytes.size());
            EXPECT_TRUE(read_back(v.image, *e) == bytes);
        }
        // The volume has what the test means it to have.
        EXPECT_EQ(find(v.results, "/big.bin")->extents.size(), 1u);
        EXPECT_GT(find(v.results, "/frag1.bin")->extents.size(), 1u);
        EXPECT_GT(find(v.results, "/frag2.bin")->extents.size(), 1u);
        ASSERT_EQ(find(v.results, "/one.txt")->extents.size(), 1u);
        EXPECT_EQ(find(v.results, "/one.txt")->extents[0].length, 4096u);
        EXPECT_GT(find(v.results, "/many")->size, 3u * 4096);
        EXPECT_EQ(v.image[108], sector == 4096 ? 12 : 9);  // bytes-per-sector shift
    }
}

TEST(ExfatRealVolume, PathsOfEveryLiveEntry) {
    BUILD_VOLUME_OR_SKIP(v);
    std::set<std::string> files, dirs;
    for (const auto& e : v.results.entries) {
        if (e.deleted) continue;
        (e.directory ? dirs : files).insert(e.path);
        EXPECT_EQ(e.path.substr(e.path.rfind('/') + 1), e.name);
        if (e.directory) {
            EXPECT_TRUE(e.extents.empty()) << e.path;
        }
    }
    std::set<std::string> want_files;
    for (const auto& [path, bytes] : v.live_files) want_files.insert(path);
    EXPECT_EQ(files, want_files);
    EXPECT_EQ(dirs, v.live_directories);
    // Depth-first: a directory's entries follow it directly.
    std::size_t at = 0;
    while (at < v.results.entries.size() && v.results.entries[at].path != "/docs") ++at;
    ASSERT_LT(at + 2, v.results.entries.size());
    EXPECT_TRUE(v.results.entries[at + 1].path.starts_with("/docs/"));
}

TEST(ExfatRealVolume, DeletedEntriesAreGradedAgainstTheBitmap) {
    BUILD_VOLUME_OR_SKIP(v);
    std::set<std::string> deleted;
    for (const auto& e : v.results.entries)
        if (e.deleted) deleted.insert(e.path);
    EXPECT_EQ(deleted, (std::set<std::string>{"/gone", "/gone/c1.txt", "/gone/c2.txt", "/gone/sub", "/gone/sub/c3.txt",
                                              "/gone/sub/r\xc3\xa9sum\xc3\xa9 \xf0\x9f\x93\x84.bin", "/trash/old.bin",
                                              "/trash/victim.bin"}));

    // Nothing took old.bin's clusters: graded free, and its guessed extent holds its bytes.
    const ScanEntry* old = find(v.results, "/trash/old.bin");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->recoverability, Recoverability::ClustersFree);
    EXPECT_EQ(old->size, 30000u);
    ASSERT_EQ(old->extents.size(), 1u);
    EXPECT_EQ(old->extents[0].length, 8u * 4096);
    EXPECT_TRUE(read_back(v.image, *old) == v.deleted_files["/trash/old.bin"]);

    // reuser.bin was written over victim.bin's clusters.
    const ScanEntry* victim = find(v.results, "/trash/victim.bin");
    const ScanEntry* reuser = find(v.results, "/reuser.bin");
    ASSERT_TRUE(victim && reuser);
    EXPECT_EQ(victim->inode, reuser->inode);
    EXPECT_EQ(victim->recoverability, Recoverability::ClustersReused);

    const ScanEntry* gone = find(v.results, "/gone");
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->directory);
    EXPECT_EQ(gone->recoverability, Recoverability::Unknown);
    EXPECT_TRUE(gone->extents.empty());
    // The removed folder is entered: its files are graded and read back from their guesses.
    for (const auto& [path, bytes] : v.removed_tree) {
        SCOPED_TRACE(path);
        const ScanEntry* e = find(v.results, path);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->recoverability, Recoverability::ClustersFree);
        EXPECT_TRUE(read_back(v.image, *e) == bytes);
    }
}

TEST(ExfatRealVolume, ParserSetRecognisesTheVolume) {
    BUILD_VOLUME_OR_SKIP(v);
    testkit::MemoryBlockSource source(v.image);
    const auto parsers = scan::create_default_parsers();
    EXPECT_EQ(scan::detect_file_system(parsers, source), "exFAT");
    EXPECT_EQ(scan::parse_file_system(parsers, source).entries.size(), v.results.entries.size());
}

TEST(ExfatRealVolume, QuickCommandListsTheVolume) {
    BUILD_VOLUME_OR_SKIP(v);
    testkit::TempDir dir;
    testkit::write_file_bytes(dir / "exfat.img", v.image);
    const auto r = run_command(shell_quote(testkit::tarnvik_cli_path()) + " quick --json " +
                               shell_quote((dir / "exfat.img").string()) + " 2>/dev/null");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto doc = nlohmann::json::parse(r.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.output;
    EXPECT_EQ(doc.value("file_system", ""), "exFAT");
    ASSERT_TRUE(doc.contains("entries"));
    ASSERT_EQ(doc["entries"].size(), v.results.entries.size());
    for (std::size_t i = 0; i < v.results.entries.size(); ++i) {
        const auto& e = v.results.entries[i];
        const auto& j = doc["entries"][i];
        EXPECT_EQ(j.value("path", ""), e.path);
        EXPECT_EQ(j.value("size", std::uint64_t{0}), e.size);
        EXPECT_EQ(j.value("deleted", false), e.deleted);
        EXPECT_EQ(j.value("recoverability", ""), scan::recoverability_name(e.recoverability));
        EXPECT_EQ(j["extents"].size(), e.extents.size());
    }
}

TEST(ExfatRealVolume, PathsAsFlsListsThem) {
    TARNVIK_REQUIRE_TOOLS("fls");
    BUILD_VOLUME_OR_SKIP(v);
    testkit::TempDir dir;
    testkit::write_file_bytes(dir / "exfat.img", v.image);
    const testkit::KnownDifference known[] = {
        {testkit::KnownDifference::Side::Fls, "/$", false,
         "TSK's files for the allocation bitmap and the up-case table, and its virtual $MBR, $FAT1 and "
         "$OrphanFiles"},
    };
    const testkit::Listing fls = testkit::expect_same_listing_as_fls(dir / "exfat.img", v.results, known);
    EXPECT_TRUE(fls.count({"/gone/sub/c3.txt", true})) << "the volume has the removed tree the test means";
}

TEST(ExfatRealVolume, RemovedTreeIsRecoveredByItsPath) {
    BUILD_VOLUME_OR_SKIP(v);
    testkit::TempDir dir;
    testkit::write_file_bytes(dir / "exfat.img", v.image);
    const auto r = run_command(shell_quote(testkit::tarnvik_cli_path()) + " recover " +
                               shell_quote((dir / "exfat.img").string()) + " --deleted-only --path '/gone/*' --out " +
                               shell_quote((dir / "out").string()));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(testkit::files_below(dir / "out"), v.removed_tree) << r.output;
}

// A tree 40 folders deep, a file at every level: all of it listed under its real paths, as fls
// lists it.
TEST(ExfatRealVolume, FortyLevelTreeKeepsEveryPath) {
    TARNVIK_REQUIRE_TOOLS("fls");
    testkit::TempDir dir;
    const fs::path image = dir / "exfat.img";
    std::set<std::string> written;
    const std::string why =
        make_volume(image, 8, 512, [&](const fs::path& mnt) { written = testkit::write_deep_tree(mnt, 40); });
    if (!why.empty()) GTEST_SKIP() << why;
    const ScanResults r = parse_image(testkit::read_file_bytes(image));
    std::set<std::string> listed;
    for (const ScanEntry& e : r.entries) listed.insert(e.path);
    EXPECT_EQ(listed, written);
    const testkit::KnownDifference known[] = {
        {testkit::KnownDifference::Side::Fls, "/$", false, "TSK's virtual files"},
    };
    testkit::expect_same_listing_as_fls(image, r, known);
}

// Sets edited the way damage or a careless tool leaves them (with checksums made to match): a
// file whose valid data length is below its size (which fsck.exfat finds clean) reads as zeros
// from there on, in the listing's read-back and in a recovery; a folder and a file whose name
// length is 0 are no entries named "", but orphans under made-up names with their contents.
TEST(ExfatRealVolume, EditedSetsValidLengthAndEmptyNames) {
    TARNVIK_REQUIRE_TOOLS("fsck.exfat", "fls");
    testkit::TempDir dir;
    const fs::path image = dir / "exfat.img";
    const auto data = testkit::pseudo_random_bytes(20000, 41);
    const auto nameless = testkit::pseudo_random_bytes(5000, 42);
    const auto inner = testkit::pseudo_random_bytes(700, 43);
    const std::string why = make_volume(image, 8, 512, [&](const fs::path& mnt) {
        write(mnt / "valid.bin", data);
        write(mnt / "nameless.bin", nameless);
        fs::create_directory(mnt / "folder");
        write(mnt / "folder/inner.bin", inner);
    });
    if (!why.empty()) GTEST_SKIP() << why;
    auto bytes = testkit::read_file_bytes(image);
    const ScanResults before = parse_image(bytes);
    const auto first_cluster = [&](const std::string& path) {
        const ScanEntry* e = find(before, path);
        EXPECT_TRUE(e) << path;
        return e ? e->inode : 0u;
    };
    const std::uint32_t valid_at = first_cluster("/valid.bin"), nameless_at = first_cluster("/nameless.bin"),
                        folder_at = first_cluster("/folder");
    constexpr std::uint64_t kValid = 5000;
    ASSERT_TRUE(patch_root_set(bytes, valid_at, [](std::uint8_t* set) {
        std::uint8_t* vdl = set + scan::exfat_entry::size + scan::exfat_stream::valid_data_length;
        for (int i = 0; i < 8; ++i) vdl[i] = static_cast<std::uint8_t>(kValid >> (8 * i));
    }));
    // A valid length below the size is no damage.
    testkit::write_file_bytes(image, bytes);
    const auto fsck = run_command("fsck.exfat -n " + shell_quote(image.string()));
    EXPECT_EQ(fsck.exit_code, 0) << fsck.output;
    for (const std::uint32_t at : {nameless_at, folder_at})
        ASSERT_TRUE(patch_root_set(bytes, at, [](std::uint8_t* set) {
            set[scan::exfat_entry::size + scan::exfat_stream::name_length] = 0;
        }));
    testkit::write_file_bytes(image, bytes);

    const ScanResults r = parse_image(bytes);
    const ScanEntry* valid = find(r, "/valid.bin");
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->valid_size, kValid);
    auto want = std::vector<std::uint8_t>(data.begin(), data.begin() + kValid);
    want.resize(data.size(), 0);
    EXPECT_TRUE(read_back(bytes, *valid) == want);

    std::set<std::string> listed;
    for (const ScanEntry& e : r.entries) {
        EXPECT_FALSE(e.name.empty()) << e.path;
        listed.insert(e.path);
    }
    const std::string nameless_path = "/Orphaned/Unnamed-" + std::to_string(nameless_at);
    const std::string folder_path = "/Orphaned/Unnamed-" + std::to_string(folder_at);
    EXPECT_EQ(listed, (std::set<std::string>{"/valid.bin", nameless_path, folder_path, folder_path + "/inner.bin"}));
    EXPECT_TRUE(read_back(bytes, *find(r, nameless_path)) == nameless);
    EXPECT_TRUE(find(r, folder_path)->directory);
    EXPECT_TRUE(read_back(bytes, *find(r, folder_path + "/inner.bin")) == inner);
    // fls leaves the nameless sets out, and with them what the folder holds.
    const testkit::KnownDifference known[] = {
        {testkit::KnownDifference::Side::Fls, "/$", false, "TSK's virtual files"},
        {testkit::KnownDifference::Side::Tarnvik, "/Orphaned/", false, "the sets fls skips"},
    };
    testkit::expect_same_listing_as_fls(image, r, known);

    const std::string tarnvik = shell_quote(testkit::tarnvik_cli_path());
    const auto listing = run_command(tarnvik + " quick --json " + shell_quote(image.string()) + " 2>/dev/null");
    ASSERT_EQ(listing.exit_code, 0) << listing.output;
    EXPECT_NE(listing.output.find("\"valid_size\":5000"), std::string::npos) << listing.output;
    const auto recovered = run_command(tarnvik + " recover " + shell_quote(image.string()) + " --out " +
                                       shell_quote((dir / "out").string()));
    ASSERT_EQ(recovered.exit_code, 0) << recovered.output;
    const auto files = testkit::files_below(dir / "out");
    EXPECT_EQ(files.size(), 3u) << recovered.output;
    EXPECT_TRUE(files.count("/valid.bin") && files.at("/valid.bin") == want);
    EXPECT_TRUE(files.count(nameless_path) && files.at(nameless_path) == nameless);
    EXPECT_TRUE(files.count(folder_path + "/inner.bin") && files.at(folder_path + "/inner.bin") == inner);
}

}  // namespace
