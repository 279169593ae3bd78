// Read errors that hide metadata, on a real FAT32 volume served by nbdkit with chosen sectors
// failing: quick and partitions name the unreadable areas and exit 3 instead of listing less,
// or nothing, as if the volume held no more.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "tests/support/NbdFailingFile.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik::testkit;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kVolumeBytes = 40ull << 20;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

CommandResult run_tarnvik(const std::string& args) { return run_command(shell_quote(tarnvik_cli_path()) + " " + args); }

// A ddrescue mapfile of a volume whose one sector at bad fails.
void write_bad_map(const fs::path& map, std::uint64_t bad) {
    char text[256];
    std::snprintf(text, sizeof text, "0 + 1\n0x%llx 0x%llx +\n0x%llx 0x200 -\n0x%llx 0x%llx +\n", 0ull,
                  static_cast<unsigned long long>(bad), static_cast<unsigned long long>(bad),
                  static_cast<unsigned long long>(bad + 512),
                  static_cast<unsigned long long>(kVolumeBytes - bad - 512));
    // The first area may be empty when the bad sector is sector 0: ddrescue maps leave it out.
    std::string s = text;
    if (bad == 0) s.erase(s.find("0x0 0x0 +\n"), 10);
    write_file_bytes(map, std::vector<std::uint8_t>(s.begin(), s.end()));
}

class MetadataReadErrors : public ::testing::Test {
protected:
    void SetUp() override {
        TARNVIK_REQUIRE_TOOLS("nbdkit", "nbdfuse", "fusermount3", "mkfs.vfat", "mcopy");
        if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "needs FUSE (/dev/fuse)";
        image_ = dir_ / "card.img";
        write_file_bytes(dir_ / "KEEP.TXT", std::vector<std::uint8_t>(3000, 'k'));
        write_file_bytes(dir_ / "GONE.TXT", std::vector<std::uint8_t>(2000, 'g'));
        // Reads through FUSE fail by whole pages: a file of 64 KiB keeps the folder's cluster
        // pages away from the root folder's.
        write_file_bytes(dir_ / "BIG.BIN", std::vector<std::uint8_t>(64 * 1024, 'b'));
        const std::string img = q(image_);
        ASSERT_TRUE(run_or_fail("truncate -s 40M " + img + " && mkfs.vfat -F 32 -S 512 -s 1 " + img +
                                " >/dev/null && mcopy -i " + img + " " + q(dir_ / "KEEP.TXT") + " " +
                                q(dir_ / "BIG.BIN") + " ::/ && mmd -i " + img + " ::/SUB && mcopy -i " + img + " " +
                                q(dir_ / "GONE.TXT") + " ::/SUB/"));
    }

    // The first byte of a folder's entries on the healthy volume: folders are listed by their
    // first cluster, so it is found from a file's first cluster and offset (one sector per
    // cluster).
    std::uint64_t folder_offset(const std::string& folder, const std::string& file) {
        auto listing = run_tarnvik("quick " + q(image_) + " --json");
        EXPECT_EQ(listing.exit_code, 0) << listing.output;
        std::int64_t folder_cluster = -1, file_cluster = -1, file_offset = -1;
        const auto doc = nlohmann::json::parse(listing.output);
        for (const auto& e : doc["entries"]) {
            if (e["path"] == folder) folder_cluster = e["inode"].get<std::int64_t>();
            if (e["path"] == file) {
                file_cluster = e["inode"].get<std::int64_t>();
                file_offset = e["extents"][0]["offset"].get<std::int64_t>();
            }
        }
        EXPECT_TRUE(folder_cluster >= 0 && file_cluster >= 0) << listing.output;
        return static_cast<std::uint64_t>(file_offset - (file_cluster - folder_cluster) * 512);
    }

    TempDir dir_;
    fs::path image_;
};

}  // namespace

TEST_F(MetadataReadErrors, AnUnreadableFolderIsNamedAndQuickExits3) {
    const std::uint64_t bad = folder_offset("/SUB", "/KEEP.TXT");
    ASSERT_GT(bad, 0u);
    write_bad_map(dir_ / "bad.map", bad);
    NbdFailingFile served(dir_, image_, dir_ / "bad.map");
    if (!served.ready()) GTEST_SKIP() << "nbdfuse did not serve the image: " << served.log();

    auto r = run_tarnvik("quick " + q(served.file()));
    EXPECT_EQ(r.exit_code, 3) << r.output;
    EXPECT_NE(r.output.find("/KEEP.TXT"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("/SUB/GONE.TXT"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Read errors: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("at offset " + std::to_string(bad) + ", "), std::string::npos) << r.output;

    auto json = run_tarnvik("quick " + q(served.file()) + " --json");
    EXPECT_EQ(json.exit_code, 3) << json.output;
    const auto failures = nlohmann::json::parse(json.output)["read_failures"];
    ASSERT_EQ(failures.size(), 1u) << json.output;
    EXPECT_EQ(failures[0]["offset"], bad);

    // The table reader finds the volume at byte 0 and reads nothing that fails.
    EXPECT_EQ(run_tarnvik("partitions " + q(served.file())).exit_code, 0);
}

// Sector 0 unreadable: no boot sector and no table. Neither command passes that off as a
// drive without a table or without a file system.
TEST_F(MetadataReadErrors, AnUnreadableFirstSectorIsNamedByQuickAndPartitions) {
    write_bad_map(dir_ / "bad.map", 0);
    NbdFailingFile served(dir_, image_, dir_ / "bad.map");
    if (!served.ready()) GTEST_SKIP() << "nbdfuse did not serve the image: " << served.log();

    auto parts = run_tarnvik("partitions " + q(served.file()));
    EXPECT_EQ(parts.exit_code, 3) << parts.output;
    EXPECT_NE(parts.output.find("No partitions: the first sector cannot be read"), std::string::npos) << parts.output;
    // The bad block holds the FAT32 boot sector's copy too (sector 6), which was tried.
    EXPECT_NE(parts.output.find("Read errors: 1024 bytes in 2 areas could not be read (at offset 0, 512 bytes; at "
                                "offset 3072, 512 bytes)"),
              std::string::npos)
        << parts.output;
    auto parts_json = run_tarnvik("partitions " + q(served.file()) + " --json");
    EXPECT_EQ(parts_json.exit_code, 3);
    EXPECT_EQ(nlohmann::json::parse(parts_json.output)["read_failures"],
              nlohmann::json::parse(R"([{"offset":0,"length":512},{"offset":3072,"length":512}])"));

    auto quick = run_tarnvik("quick " + q(served.file()));
    EXPECT_EQ(quick.exit_code, 3) << quick.output;
    EXPECT_NE(quick.output.find("its boot sector or first metadata could not be read"), std::string::npos)
        << quick.output;
    EXPECT_NE(quick.output.find("Read errors: 1024 bytes in 2 areas"), std::string::npos) << quick.output;
}
