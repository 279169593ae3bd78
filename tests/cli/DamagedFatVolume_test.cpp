// tarnvik quick on damaged FAT volumes. Real FAT16 and FAT32 ones (mkfs.vfat, mtools) served
// by nbdkit with one 4 KiB page failing (FUSE fails reads by whole pages): a page of the first
// FAT costs nothing, the second copy answers for it; a cluster of a folder of 150 files costs
// only the entries in that cluster, and the listing says how many bytes of directory data it
// lost. Hand-made ones for a tree deeper than the walk's bound and FAT copies that differ.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "common/ByteReader.h"
#include "scan/FatBootSectorLayout.h"
#include "scan/ScanEntry.h"
#include "tests/scan/CraftedFat.h"
#include "tests/support/NbdFailingFile.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik::testkit;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kPage = 4096;
constexpr int kFiles = 150;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

CommandResult run_tarnvik(const std::string& args) { return run_command(shell_quote(tarnvik_cli_path()) + " " + args); }

// A ddrescue mapfile of a source of `size` bytes whose page at `bad` fails.
void write_bad_map(const fs::path& map, std::uint64_t size, std::uint64_t bad) {
    char text[256];
    std::snprintf(text, sizeof text, "0 + 1\n0x0 0x%llx +\n0x%llx 0x%llx -\n0x%llx 0x%llx +\n",
                  static_cast<unsigned long long>(bad), static_cast<unsigned long long>(bad),
                  static_cast<unsigned long long>(kPage), static_cast<unsigned long long>(bad + kPage),
                  static_cast<unsigned long long>(size - bad - kPage));
    const std::string s = text;
    write_file_bytes(map, std::vector<std::uint8_t>(s.begin(), s.end()));
}

std::set<std::string> paths_of(const nlohmann::json& doc) {
    std::set<std::string> paths;
    for (const auto& e : doc["entries"]) paths.insert(e["path"].get<std::string>());
    return paths;
}

struct Layout {
    std::uint64_t fat = 0, fat_length = 0, data = 0, cluster = 0;
    unsigned bits = 0;
};

Layout layout_of(const std::vector<std::uint8_t>& image) {
    namespace boot = tarnvik::scan::fat_boot;
    const tarnvik::common::ByteReader f(image);
    Layout l;
    const std::uint64_t bps = f.le16(boot::bytes_per_sector);
    l.cluster = bps * f.u8(boot::sectors_per_cluster);
    l.fat = f.le16(boot::reserved_sectors) * bps;
    const std::uint64_t fat16 = f.le16(boot::fat_sectors_16);
    l.bits = fat16 ? 16 : 32;
    l.fat_length = (fat16 ? fat16 : f.le32(boot::fat_sectors)) * bps;
    const std::uint64_t root = (f.le16(boot::root_entries) * 32 + bps - 1) / bps * bps;
    l.data = l.fat + l.fat_length * f.u8(boot::fat_count) + root;
    return l;
}

// The clusters of the chain from first, read from the image's first FAT.
std::vector<std::uint32_t> chain_of(const std::vector<std::uint8_t>& image, const Layout& l, std::uint32_t first) {
    const tarnvik::common::ByteReader f(image);
    std::vector<std::uint32_t> chain;
    for (std::uint32_t c = first; c >= 2 && chain.size() < 1000;) {
        chain.push_back(c);
        c = l.bits == 16 ? f.le16(l.fat + 2ULL * c) : f.le32(l.fat + 4ULL * c) & 0x0FFFFFFF;
        if (c >= (l.bits == 16 ? 0xFFF7u : 0x0FFFFFF7u)) break;
    }
    return chain;
}

class DamagedFatVolume : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        TARNVIK_REQUIRE_TOOLS("nbdkit", "nbdfuse", "fusermount3", "mkfs.vfat", "mcopy", "mmd");
        if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "needs FUSE (/dev/fuse)";
        image_ = dir_ / "card.img";
        // 4 KiB clusters, so that a cluster is a page; the folder's 150 long names take four
        // clusters, which mtools allocates between the files' own.
        const fs::path files = dir_ / "files";
        fs::create_directories(files);
        for (int i = 0; i < kFiles; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "photo number %03d.jpg", i);
            write_file_bytes(files / name, pseudo_random_bytes(100 + 37 * i, i));
        }
        const std::string img = q(image_);
        // FAT32 needs 65,525 clusters.
        const std::string size = GetParam() == 32 ? "300M" : "64M";
        ASSERT_TRUE(run_or_fail("truncate -s " + size + " " + img + " && mkfs.vfat -F " + std::to_string(GetParam()) +
                                " -S 512 -s 8 " + img + " >/dev/null && mmd -i " + img +
                                " ::/DCIM && mcopy -i " + img + " " + q(files) + "/* ::/DCIM/"));
        auto healthy = run_tarnvik("quick --json " + q(image_));
        ASSERT_EQ(healthy.exit_code, 0) << healthy.output;
        healthy_ = nlohmann::json::parse(healthy.output);
        ASSERT_EQ(paths_of(healthy_).size(), kFiles + 1u);
    }

    nlohmann::json quick_with_bad_page(std::uint64_t bad, CommandResult& text) {
        write_bad_map(dir_ / "bad.map", fs::file_size(image_), bad);
        NbdFailingFile served(dir_, image_, dir_ / "bad.map");
        if (!served.ready()) {
            ADD_FAILURE() << "nbdfuse did not serve the image: " << served.log();
            return {};
        }
        text = run_tarnvik("quick " + q(served.file()));
        auto json = run_tarnvik("quick --json " + q(served.file()));
        EXPECT_EQ(json.exit_code, 3) << json.output;
        return nlohmann::json::parse(json.output);
    }

    TempDir dir_;
    fs::path image_;
    nlohmann::json healthy_;
};

}  // namespace

TEST_P(DamagedFatVolume, APageOfTheFirstFatIsReadFromTheSecond) {
    const auto image = read_file_bytes(image_);
    const Layout l = layout_of(image);
    // A page wholly inside the first FAT, holding the folder's and the files' entries.
    const std::uint64_t bad = (l.fat + kPage - 1) / kPage * kPage;
    ASSERT_LE(bad + kPage, l.fat + l.fat_length);
    CommandResult text;
    const auto doc = quick_with_bad_page(bad, text);
    if (doc.is_null()) return;
    EXPECT_EQ(paths_of(doc), paths_of(healthy_));
    EXPECT_EQ(doc["entries"], healthy_["entries"]) << "every extent and grade as on the healthy volume";
    EXPECT_EQ(doc["read_failures"], nlohmann::json::parse("[{\"offset\":" + std::to_string(bad) + ",\"length\":4096}]"));
    EXPECT_EQ(doc["damage"]["fat_bytes_from_copy"], kPage);
    EXPECT_EQ(doc["damage"]["fat_bytes_unread"], 0);
    EXPECT_EQ(text.exit_code, 3) << text.output;
    EXPECT_NE(text.output.find("FAT: 4096 bytes that the copy in use could not give were read from another copy."),
              std::string::npos)
        << text.output;
}

TEST_P(DamagedFatVolume, AnUnreadableFolderClusterCostsOnlyItsEntries) {
    const auto image = read_file_bytes(image_);
    const Layout l = layout_of(image);
    std::uint32_t folder = 0;
    for (const auto& e : healthy_["entries"])
        if (e["path"] == "/DCIM") folder = e["inode"];
    const auto chain = chain_of(image, l, folder);
    ASSERT_GE(chain.size(), 3u);
    const std::uint64_t bad = l.data + std::uint64_t{chain[1] - 2} * l.cluster;
    ASSERT_EQ(bad % kPage, 0u);
    CommandResult text;
    const auto doc = quick_with_bad_page(bad, text);
    if (doc.is_null()) return;
    // The entries of the second cluster are missing, those of the clusters after it are not. A
    // name of 20 characters takes three slots, so the cluster's 128 slots held at most 43
    // entries; one whose long-name slots lay there and short entry after is listed under its
    // short name.
    const auto listed = paths_of(doc);
    std::map<std::string, std::string> long_by_short;
    for (const auto& e : healthy_["entries"])
        long_by_short["/DCIM/" + e["short_name"].get<std::string>()] = e["path"].get<std::string>();
    std::set<std::string> found;
    for (const auto& p : listed) {
        const bool known = paths_of(healthy_).count(p) > 0;
        const bool short_of_lost = long_by_short.count(p) && !listed.count(long_by_short[p]);
        EXPECT_TRUE(known || short_of_lost) << p;
        found.insert(known ? p : long_by_short[p]);
    }
    const std::size_t missing = kFiles + 1 - found.size();
    EXPECT_GE(missing, 128u / 3);
    EXPECT_LE(missing, 128u / 3 + 1);
    EXPECT_TRUE(listed.count("/DCIM/photo number 149.jpg")) << "the folder's last cluster is read";
    EXPECT_EQ(doc["damage"]["directory_bytes_unread"], kPage);
    EXPECT_EQ(doc["read_failures"], nlohmann::json::parse("[{\"offset\":" + std::to_string(bad) + ",\"length\":4096}]"));
    EXPECT_EQ(text.exit_code, 3) << text.output;
    EXPECT_NE(text.output.find("Directory data: 4096 bytes could not be read; the entries held there are missing."),
              std::string::npos)
        << text.output;
}

INSTANTIATE_TEST_SUITE_P(Fat16AndFat32, DamagedFatVolume, ::testing::Values(16u, 32u),
                         [](const auto& info) { return "FAT" + std::to_string(info.param); });

// What needs no failing device: folders nested deeper than the walk's bound, and FAT copies
// that differ, on hand-made volumes. Both are said after the table and counted in JSON; the
// listing is whole otherwise, so the exit code stays 0.
TEST(DamagedFatListing, SaysWhenTheDepthBoundCutsAndWhenFatCopiesDiffer) {
    using tarnvik::testkit::CraftedFat;
    TempDir dir;
    {
        // Folder d (cluster 2 + d) holds folder d + 1, 4098 levels deep.
        const std::uint32_t levels = tarnvik::scan::kMaxDirectoryDepth + 2;
        CraftedFat v(levels + 8);
        v.put_slot(2, 0, "D          ", tarnvik::scan::fat_dir::attr_directory, 3, 0);
        for (std::uint32_t d = 1; d <= levels; ++d) {
            v.set_fat(2 + d, v.end_mark());
            if (d < levels) v.put_slot(2 + d, 0, "D          ", tarnvik::scan::fat_dir::attr_directory, 3 + d, 0);
        }
        write_file_bytes(dir / "deep.img", v.bytes());
    }
    {
        CraftedFat v(64, 512, 1, tarnvik::scan::FatType::Fat32, 2);
        v.put_slot(2, 0, "A       TXT", 0x20, 10, 100);
        v.set_fat(10, v.end_mark());
        v.mirror_fats();
        v.set_fat(10, 0, 1);  // the second copy lost A.TXT's chain
        write_file_bytes(dir / "copies.img", v.bytes());
    }
    struct Case {
        const char* image;
        const char* line;
        const char* field;
    };
    const Case cases[] = {
        {"deep.img",
         "Directories: 1 folder lies deeper than 4096 levels and was listed but not entered.",
         "directories_too_deep"},
        {"copies.img", "FAT: the copies differ in 1 sector; the copy in use was followed.", "fat_sectors_differing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        auto text = run_tarnvik("quick " + q(dir / c.image));
        EXPECT_EQ(text.exit_code, 0) << text.output;
        EXPECT_NE(text.output.find(std::string(c.line) + "\n"), std::string::npos) << text.output;
        auto json = run_tarnvik("quick --json " + q(dir / c.image));
        EXPECT_EQ(json.exit_code, 0);
        EXPECT_EQ(nlohmann::json::parse(json.output)["damage"][c.field], 1) << json.output;
    }
}
