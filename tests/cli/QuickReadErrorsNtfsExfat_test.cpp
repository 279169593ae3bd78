// tarnvik quick on NTFS and exFAT volumes made by their own tools, served by nbdkit with one
// area failing (through FUSE, which fails whole 4 KiB pages): what lay in the area is all that
// is missing, the rest is listed as on the healthy volume, the area is named to the byte, and
// quick exits 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "common/ByteReader.h"
#include "scan/ExfatBootSectorLayout.h"
#include "scan/NtfsBootSectorLayout.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/NbdFailingFile.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using namespace tarnvik::testkit;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kPage = 4096;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

struct Listing {
    int exit_code = -1;
    nlohmann::json read_failures;
    nlohmann::json damage;
    std::map<std::string, nlohmann::json> entries;  // by path
};

Listing quick(const fs::path& source) {
    const auto r = run_command_split(shell_quote(tarnvik_cli_path()) + " quick --json " + q(source));
    Listing l;
    l.exit_code = r.exit_code;
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.out << r.err;
    if (doc.is_discarded()) return l;
    l.read_failures = doc["read_failures"];
    l.damage = doc["damage"];
    for (const auto& e : doc["entries"]) l.entries[e["path"].get<std::string>()] = e;
    return l;
}

// quick through image served with its one area [offset, offset + length) failing.
Listing quick_with_bad_area(const fs::path& image, std::uint64_t offset, std::uint64_t length) {
    const TempDir dir;  // each serving starts afresh: its mount point and pid file are its own
    write_bad_area_map(dir / "bad.map", fs::file_size(image), offset, length);
    NbdFailingFile served(dir, image, dir / "bad.map");
    if (!served.ready()) {
        ADD_FAILURE() << "nbdfuse did not serve the image: " << served.log();
        return {};
    }
    return quick(served.file());
}

nlohmann::json one_area(std::uint64_t offset, std::uint64_t length) {
    return nlohmann::json::array({{{"offset", offset}, {"length", length}}});
}

#define REQUIRE_FAILING_SOURCES()                                                   \
    do {                                                                            \
        TARNVIK_REQUIRE_TOOLS("nbdkit", "nbdfuse", "fusermount3");                  \
        if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "needs FUSE (/dev/fuse)";     \
    } while (0)

}  // namespace

// Four folders of twenty files on NTFS (1024-byte records, so a page holds four). An
// unreadable page of user records costs exactly its four files; an unreadable page holding
// records 0 to 3 costs nothing, record 0 coming from the mirror.
TEST(QuickReadErrors, NtfsRecordsCostOnlyThemselves) {
    REQUIRE_FAILING_SOURCES();
    TARNVIK_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "fusermount");
    TempDir dir;
    const fs::path image = dir / "ntfs.img", mnt = dir / "ntfs-mnt";
    ASSERT_TRUE(run_or_fail("truncate -s 16M " + q(image) + " && mkntfs -F -Q -q -c 4096 " + q(image)));
    fs::create_directory(mnt);
    ASSERT_TRUE(run_or_fail("ntfs-3g " + q(image) + " " + q(mnt)));
    for (const char* folder : {"a", "b", "c", "d"}) {
        fs::create_directory(mnt / folder);
        for (int i = 0; i < 20; ++i)
            write_file_bytes(mnt / folder / ("f" + std::to_string(i) + ".bin"), pseudo_random_bytes(2000 + i, i));
    }
    ASSERT_TRUE(run_or_fail("fusermount -u " + q(mnt)));

    const Listing healthy = quick(image);
    ASSERT_EQ(healthy.exit_code, 0);
    ASSERT_EQ(healthy.entries.size(), 3u + 4 + 80);  // $Extend's three, the folders and files
    const auto bytes = read_file_bytes(image);
    const common::ByteReader boot(bytes);
    const std::uint64_t cluster = boot.le16(scan::ntfs_boot::bytes_per_sector) *
                                  std::uint64_t{bytes[scan::ntfs_boot::sectors_per_cluster]};
    const std::uint64_t mft = boot.le64(scan::ntfs_boot::mft_cluster) * cluster;
    // A fresh volume's file table lies in one run: record n at mft + n * 1024.
    const std::uint64_t first = healthy.entries.at("/b/f5.bin")["inode"].get<std::uint64_t>() / 4 * 4;

    struct Case {
        const char* what;
        std::uint64_t bad;
        std::uint64_t reported;  // the bytes read and not had
        std::set<std::uint64_t> lost;
    };
    const Case cases[] = {
        {"a page of user records", mft + first * 1024, kPage, {first, first + 1, first + 2, first + 3}},
        {"the page of records 0 to 3", mft, 1024, {}},  // only record 0 is read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Listing damaged = quick_with_bad_area(image, c.bad, kPage);
        EXPECT_EQ(damaged.exit_code, 3);
        EXPECT_EQ(damaged.read_failures, one_area(c.bad, c.reported));
        EXPECT_EQ(damaged.damage, healthy.damage);  // nothing of it is directory or FAT data
        std::map<std::string, nlohmann::json> want;
        for (const auto& [path, e] : healthy.entries) {
            if (!c.lost.count(e["inode"].get<std::uint64_t>())) want[path] = e;
            else EXPECT_FALSE(e["directory"].get<bool>()) << path << ": the page must hold files only";
        }
        EXPECT_EQ(damaged.entries, want);
    }
}

// exFAT: twenty files written in one go (contiguous, without a FAT chain), two grown in turn
// (chained), and a folder of 150 files whose four clusters are chained.
TEST(QuickReadErrors, ExfatFatAndDirectoryAreasCostOnlyWhatTheyHold) {
    REQUIRE_FAILING_SOURCES();
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TARNVIK_REQUIRE_TOOLS("mkfs.exfat", "mount.exfat-fuse");
    TempDir dir;
    const fs::path image = dir / "exfat.img", mnt = dir / "exfat-mnt";
    ASSERT_TRUE(run_or_fail("truncate -s 16M " + q(image)));
    {
        std::string error;
        auto loop = LoopDevice::attach(image, error);
        ASSERT_TRUE(loop) << error;
        ASSERT_TRUE(run_or_fail("mkfs.exfat -c 4096 " + loop->node() + " >/dev/null"));
        if (!loop->mount("mount.exfat-fuse " + loop->node() + " " + q(mnt), mnt, error))
            GTEST_SKIP() << "exfat-fuse cannot mount here: " << error;
        fs::create_directory(mnt / "many");
        for (int i = 0; i < 150; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "file%03d.txt", i);
            write_file_bytes(mnt / "many" / name, std::vector<std::uint8_t>(100 + i, static_cast<std::uint8_t>(i)));
        }
        for (int i = 0; i < 20; ++i) write_file_bytes(mnt / ("c" + std::to_string(i) + ".bin"), pseudo_random_bytes(5000, i));
        std::ofstream a(mnt / "frag1.bin", std::ios::binary), b(mnt / "frag2.bin", std::ios::binary);
        for (int i = 0; i < 6; ++i) {
            const auto block = pseudo_random_bytes(4096, 100 + i);
            a.write(reinterpret_cast<const char*>(block.data()), 4096).flush();
            b.write(reinterpret_cast<const char*>(block.data()), 4096).flush();
        }
        a.close();
        b.close();
        loop->detach();
    }

    const Listing healthy = quick(image);
    ASSERT_EQ(healthy.exit_code, 0);
    ASSERT_EQ(healthy.entries.size(), 1u + 150 + 20 + 2);
    const auto bytes = read_file_bytes(image);
    const common::ByteReader boot(bytes);
    namespace layout = scan::exfat_boot;
    const std::uint64_t sector = 1ull << bytes[layout::bytes_per_sector_shift];
    const std::uint64_t fat = boot.le32(layout::fat_offset) * sector;
    const std::uint64_t heap = boot.le32(layout::heap_offset) * sector;
    // The folder's chain, from the FAT.
    std::vector<std::uint32_t> chain{healthy.entries.at("/many")["inode"].get<std::uint32_t>()};
    while (chain.size() < 8) {
        const std::uint32_t next = boot.le32(fat + 4ull * chain.back());
        if (next < 2 || next >= 0xFFFFFFF7u) break;
        chain.push_back(next);
    }
    ASSERT_EQ(chain.size(), 4u);
    ASSERT_GT(chain[1], chain[0] + 1) << "the test means a folder whose clusters are not contiguous";
    ASSERT_GT(healthy.entries.at("/frag1.bin")["extents"].size(), 1u);

    // The folder's files in the order written, which is the order of their sets.
    const auto listed_files = [](const Listing& l) {
        std::vector<int> numbers;
        for (const auto& [path, e] : l.entries)
            if (path.starts_with("/many/file")) numbers.push_back(std::stoi(path.substr(10, 3)));
        return numbers;
    };
    struct Case {
        const char* what;
        std::uint64_t bad;
        // The folder's files that stay, as the first ones written, then the last ones.
        std::function<void(const std::vector<int>&)> check_folder;
        std::set<std::string> damaged;  // graded damaged: their chains cross the area
        std::uint64_t fat_bytes_unread, directory_bytes_unread, directories_cut;
    };
    // 42 of the three-entry sets fit in a cluster of 128 entries, the 43rd crosses its end.
    const Case cases[] = {
        {"the FAT's first page", fat,
         [](const std::vector<int>& files) {
             // Only the folder's first cluster is known: its chain lies behind the bad page.
             std::vector<int> first(42);
             for (int i = 0; i < 42; ++i) first[i] = i;
             EXPECT_EQ(files, first);
         },
         {"/frag1.bin", "/frag2.bin"},
         kPage, 0, 2},  // the root's chain and the folder's
        {"the folder's second cluster", heap + (chain[1] - 2ull) * kPage,
         [](const std::vector<int>& files) {
             // The sets that start in the lost cluster are gone, and the name of the one that
             // runs into it; the later clusters are read.
             ASSERT_EQ(files.size(), 150u - 44);
             for (int i = 0; i < 42; ++i) EXPECT_EQ(files[i], i);
             for (std::size_t i = 42; i < files.size(); ++i) EXPECT_EQ(files[i], static_cast<int>(i) + 44);
         },
         {},
         0, kPage, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Listing damaged = quick_with_bad_area(image, c.bad, kPage);
        EXPECT_EQ(damaged.exit_code, 3);
        EXPECT_EQ(damaged.read_failures, one_area(c.bad, kPage));
        EXPECT_EQ(damaged.damage["fat_bytes_unread"], c.fat_bytes_unread);
        EXPECT_EQ(damaged.damage["directory_bytes_unread"], c.directory_bytes_unread);
        EXPECT_EQ(damaged.damage["directories_cut"], c.directories_cut);
        c.check_folder(listed_files(damaged));
        for (const auto& [path, e] : damaged.entries) {
            if (path.starts_with("/Orphaned/")) {
                // The set whose name lay in the lost cluster, listed by its data.
                EXPECT_TRUE(path.starts_with("/Orphaned/many/Unnamed-")) << path;
                const auto& lost_name = healthy.entries.at("/many/file042.txt");
                EXPECT_EQ(e["extents"], lost_name["extents"]);
                EXPECT_EQ(e["size"], lost_name["size"]);
                continue;
            }
            ASSERT_TRUE(healthy.entries.count(path)) << path;
            const bool is_damaged = c.damaged.count(path) != 0;
            EXPECT_EQ(e["recoverability"], is_damaged ? "Damaged" : "NotDeleted") << path;
            if (!is_damaged) {
                EXPECT_EQ(e, healthy.entries.at(path)) << path;
            }
        }
        // Everything outside the folder is still there.
        for (const auto& [path, e] : healthy.entries)
            if (!path.starts_with("/many/")) {
                EXPECT_TRUE(damaged.entries.count(path)) << path;
            }
    }
}
