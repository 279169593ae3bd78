// Volumes that claim the same clusters many times over, as a damaged or crafted volume does: a
// FAT32 volume made by mkfs.vfat and mtools whose 99 small files are pointed at the chain of one
// 20 MiB file, and an NTFS file whose one 2 MiB run repeats 61 times. quick grades them, and
// recover writes their repeated bytes up to the source's size and skips the rest, so that such a
// volume cannot fill the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/cli/TarnvikRun.h"
#include "tests/scan/NtfsImageBuilder.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik::testkit;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

std::uint64_t bytes_below(const fs::path& root) {
    std::uint64_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) n += e.file_size();
    return n;
}

// The 8.3 directory entry named name (11 bytes, as stored) in the image.
std::vector<std::uint8_t>::iterator dir_entry(std::vector<std::uint8_t>& image, const std::string& name) {
    return std::search(image.begin(), image.end(), name.begin(), name.end());
}

}  // namespace

TEST(SharedClusters, HundredEntriesOnOneFat32ChainWriteAtMostTheSourceAgain) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy", "truncate");
    TempDir dir;
    const auto img = dir / "card.img";
    const auto big = pseudo_random_bytes(20 * MiB, 25);
    write_file_bytes(dir / "BIG.BIN", big);
    std::string small;
    for (int i = 1; i < 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%02d.BIN", i);
        write_file_bytes(dir / name, {static_cast<std::uint8_t>(i)});
        small += " " + q(dir / name);
    }
    ASSERT_TRUE(run_or_fail("truncate -s 64M " + q(img) + " && mkfs.vfat -F 32 -S 512 -s 1 " + q(img) +
                            " >/dev/null && mcopy -i " + q(img) + " " + q(dir / "BIG.BIN") + small + " ::/"));
    // Every small file's entry takes BIG.BIN's first cluster and size: 100 entries, one chain.
    auto image = read_file_bytes(img);
    const auto big_entry = dir_entry(image, "BIG     BIN");
    ASSERT_NE(big_entry, image.end());
    for (int i = 1; i < 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%02d     BIN", i);
        const auto e = dir_entry(image, name);
        ASSERT_NE(e, image.end()) << name;
        for (const int field : {20, 21, 26, 27, 28, 29, 30, 31}) e[field] = big_entry[field];
    }
    write_file_bytes(img, image);

    auto r = run_tarnvik("quick --json " + q(img));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    std::map<std::string, int> grades;
    for (const auto& e : doc["entries"]) {
        ++grades[e["recoverability"].get<std::string>()];
        if (e["recoverability"] == "CrossLinked") {
            EXPECT_EQ(e["repeated_bytes"], 20 * MiB) << e.dump();
        }
        if (e["path"] == "/BIG.BIN") {
            EXPECT_EQ(e["recoverability"], "NotDeleted");
        }
    }
    EXPECT_EQ(grades, (std::map<std::string, int>{{"CrossLinked", 99}, {"NotDeleted", 1}}));

    // The first claimant comes back whole; three more copies take the source's 64 MiB; the
    // other 96 are skipped, each with the reason, and the run ends with exit 3.
    r = run_tarnvik("recover --json " + q(img) + " --out " + q(dir / "out"));
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    std::map<std::string, int> records;
    nlohmann::json summary;
    for (const auto& line : json_lines(r.out)) {
        ASSERT_FALSE(line.is_discarded()) << r.out;
        if (line["record"] == "summary") summary = line;
        else ++records[line["record"].get<std::string>()];
        if (line["record"] == "skipped") {
            EXPECT_NE(line["reason"].get<std::string>().find("20971520 of its bytes lie in clusters other files claim"),
                      std::string::npos)
                << line.dump();
        }
    }
    EXPECT_EQ(records, (std::map<std::string, int>{{"recovered", 1}, {"cross-linked", 3}, {"skipped", 96}}));
    EXPECT_EQ(summary["cross_linked"], 3) << summary.dump();
    EXPECT_EQ(summary["skipped_repeated"], 96) << summary.dump();
    EXPECT_EQ(summary["recovered"], 1) << summary.dump();
    EXPECT_EQ(bytes_below(dir / "out"), 4 * 20 * MiB);
    EXPECT_TRUE(read_file_bytes(dir / "out" / "BIG.BIN") == big);
    EXPECT_TRUE(read_file_bytes(dir / "out" / "F01.BIN") == big) << "a cross-linked file holds the chain it claims";

    r = run_tarnvik("recover " + q(img) + " --out " + q(dir / "again"));
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("cross-linked /F01.BIN -> "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", cross-linked 3.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Skipped 96 files for clusters written already"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(67108864 bytes)"), std::string::npos) << r.out;
}

// One 2 MiB run named 61 times makes a 122 MiB file of a 4 MiB volume: graded damaged, and its
// 120 MiB of repeats are more than the source holds, so nothing of it is written.
TEST(SharedClusters, AnNtfsRunRepeatedSixtyOneTimesIsDamagedAndNotWritten) {
    using B = NtfsImageBuilder;
    NtfsImageGeometry g;
    g.sectors_per_cluster = 8;  // 4096-byte clusters
    g.clusters = 1024;
    B b(g);
    const std::uint64_t c0 = b.first_free_cluster();
    constexpr std::uint64_t run = 512;  // 2 MiB
    b.mark_used(c0, run + 1);
    constexpr std::uint16_t in_use = tarnvik::scan::mft_record::flag_in_use;
    std::vector<std::pair<std::uint64_t, std::optional<std::int64_t>>> runs(61, {run, std::int64_t(c0)});
    b.put_record(16, b.record(in_use, {B::file_name(5, u"repeated.bin"),
                                       B::non_resident(0x80, B::runlist(runs), 61 * 2 * MiB)}));
    b.put_record(17, b.record(in_use, {B::file_name(5, u"plain.bin"),
                                       B::non_resident(0x80, B::runlist({{1, std::int64_t(c0 + run)}}), 4096)}));
    TempDir dir;
    const auto img = dir / "ntfs.img";
    write_file_bytes(img, b.image());

    auto r = run_tarnvik("quick --json " + q(img));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    bool seen = false;
    for (const auto& e : doc["entries"])
        if (e["path"] == "/repeated.bin") {
            seen = true;
            EXPECT_EQ(e["recoverability"], "Damaged") << e.dump();
            EXPECT_EQ(e["repeated_bytes"], 60 * 2 * MiB) << e.dump();
        }
    EXPECT_TRUE(seen) << r.out;

    r = run_tarnvik("recover --json " + q(img) + " --out " + q(dir / "out"));
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("\"path\":\"/repeated.bin\""), std::string::npos) << r.out;
    for (const auto& line : json_lines(r.out))
        if (line.value("path", "") == "/repeated.bin") {
            EXPECT_EQ(line["record"], "skipped") << line.dump();
        }
    EXPECT_FALSE(fs::exists(dir / "out" / "repeated.bin"));
    EXPECT_EQ(read_file_bytes(dir / "out" / "plain.bin").size(), 4096u);
    EXPECT_LT(bytes_below(dir / "out"), MiB);
}
