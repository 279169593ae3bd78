// Files whose cluster chain holds less than their size, on real FAT12, FAT16 and FAT32 volumes
// made by mkfs.vfat and mtools: a chain cut after four clusters, and a chain that runs past the
// end of an image cut short, are graded alike: quick lists the file as Damaged, and recover
// writes the bytes there are under the file's own name, reports the rest as unreadable and
// exits 3.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/ByteReader.h"
#include "scan/FatBootSectorLayout.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik::testkit;
namespace fs = std::filesystem;

namespace {

CommandResult run_tarnvik(const std::string& args) { return run_command(shell_quote(tarnvik_cli_path()) + " " + args); }

std::string q(const fs::path& p) { return shell_quote(p.string()); }

constexpr std::uint64_t kFileBytes = 40'000;  // 79 clusters of 512 bytes

// Sets FAT entry n to the end-of-chain mark in every FAT copy of the volume in img.
void end_chain_at(const fs::path& img, unsigned bits, std::uint32_t n) {
    auto bytes = read_file_bytes(img);
    namespace boot = tarnvik::scan::fat_boot;
    const tarnvik::common::ByteReader field(bytes);
    const std::uint64_t bps = field.le16(boot::bytes_per_sector);
    const std::uint64_t fat = field.le16(boot::reserved_sectors) * bps;
    const std::uint64_t fat_sectors = bits == 32 ? field.le32(boot::fat_sectors) : field.le16(boot::fat_sectors_16);
    for (std::uint64_t copy = 0; copy < field.u8(boot::fat_count); ++copy) {
        const std::uint64_t base = fat + copy * fat_sectors * bps;
        if (bits == 32) {
            const std::uint8_t mark[4] = {0xFF, 0xFF, 0xFF, 0x0F};
            std::copy(mark, mark + 4, bytes.begin() + static_cast<std::ptrdiff_t>(base + 4ULL * n));
        } else if (bits == 16) {
            bytes[base + 2ULL * n] = bytes[base + 2ULL * n + 1] = 0xFF;
        } else {
            const std::uint64_t at = base + n + n / 2;
            if (n & 1) bytes[at] |= 0xF0, bytes[at + 1] = 0xFF;
            else bytes[at] = 0xFF, bytes[at + 1] |= 0x0F;
        }
    }
    write_file_bytes(img, bytes);
}

const nlohmann::json* entry_at(const nlohmann::json& doc, const std::string& path) {
    for (const auto& e : doc["entries"])
        if (e["path"] == path) return &e;
    return nullptr;
}

}  // namespace

TEST(ShortChains, ACutChainAndAChainPastTheEndAreGradedAlike) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy");
    struct Case {
        const char* what;
        unsigned bits;
        const char* volume_size;
        bool cut_image;  // else the chain is cut after four clusters
    };
    const Case cases[] = {
        {"FAT12, chain cut", 12, "2M", false},
        {"FAT16, chain cut", 16, "16M", false},
        {"FAT32, chain cut", 32, "40M", false},
        {"FAT32, image cut inside the file", 32, "40M", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto img = dir / "card.img";
        const auto contents = pseudo_random_bytes(kFileBytes, 7);
        write_file_bytes(dir / "BIG.BIN", contents);
        write_file_bytes(dir / "KEEP.TXT", std::vector<std::uint8_t>(700, 'k'));
        ASSERT_TRUE(run_or_fail("truncate -s " + std::string(c.volume_size) + " " + q(img) + " && mkfs.vfat -F " +
                                std::to_string(c.bits) + " -S 512 -s 1 " + q(img) + " >/dev/null && mcopy -i " +
                                q(img) + " " + q(dir / "KEEP.TXT") + " " + q(dir / "BIG.BIN") + " ::/"));
        auto before = run_tarnvik("quick --json " + q(img));
        ASSERT_EQ(before.exit_code, 0) << before.output;
        const auto healthy = nlohmann::json::parse(before.output);
        const auto* big = entry_at(healthy, "/BIG.BIN");
        ASSERT_NE(big, nullptr);
        ASSERT_EQ((*big)["extents"].size(), 1u) << "written in one run";
        const std::uint64_t data = (*big)["extents"][0]["offset"];
        std::uint64_t kept = 4 * 512;
        if (c.cut_image) {
            kept = 4 * 512 + 100;  // the image ends inside the fifth cluster
            fs::resize_file(img, data + kept);
        } else {
            end_chain_at(img, c.bits, (*big)["inode"].get<std::uint32_t>() + 3);
        }

        auto quick = run_tarnvik("quick --json " + q(img));
        EXPECT_EQ(quick.exit_code, 0) << quick.output;
        const auto doc = nlohmann::json::parse(quick.output);
        EXPECT_EQ(doc["file_system"], "FAT" + std::to_string(c.bits));
        ASSERT_NE(entry_at(doc, "/BIG.BIN"), nullptr);
        EXPECT_EQ((*entry_at(doc, "/BIG.BIN"))["recoverability"], "Damaged");
        EXPECT_EQ((*entry_at(doc, "/KEEP.TXT"))["recoverability"], "NotDeleted");

        auto r = run_tarnvik("recover --json " + q(img) + " --out " + q(dir / "out"));
        EXPECT_EQ(r.exit_code, 3) << r.output;
        bool seen = false;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);) {
            const auto record = nlohmann::json::parse(line);
            if (record.value("path", "") != "/BIG.BIN") continue;
            seen = true;
            EXPECT_EQ(record["record"], "unreadable") << line;
            EXPECT_EQ(record["bytes_written"], kept) << line;
            EXPECT_EQ(record["unreadable_bytes"], kFileBytes - kept) << line;
        }
        EXPECT_TRUE(seen) << r.output;
        // Under its own name, holding what the chain holds, nothing padded.
        EXPECT_EQ(read_file_bytes(dir / "out" / "BIG.BIN"),
                  std::vector<std::uint8_t>(contents.begin(), contents.begin() + static_cast<std::ptrdiff_t>(kept)));
        EXPECT_EQ(read_file_bytes(dir / "out" / "KEEP.TXT"), std::vector<std::uint8_t>(700, 'k'));
    }
}
