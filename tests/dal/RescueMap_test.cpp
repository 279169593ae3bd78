// The rescue map: blocks kept merged as statuses are set, and the mapfile text written and read
// back, checked against GNU ddrescuelog where it is installed.
#include <gtest/gtest.h>

#include "dal/RescueMap.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using dal::BlockStatus;
using dal::MapBlock;
using dal::RescueMap;

namespace {

// Writes each block as position+size followed by its status character, so a fresh 4096-byte map
// gives "0+4096? ". Comparing this one string checks order, bounds, status and merging together:
// two equal neighbours left unmerged would show as two entries.
std::string blocks_text(const RescueMap& map) {
    std::string text;
    for (const auto& b : map.blocks())
        text += std::to_string(b.pos) + "+" + std::to_string(b.size) + static_cast<char>(b.status) + " ";
    return text;
}

// The last 2048 bytes are never set, so they stay non-tried and the map holds six blocks. The
// finished ones add up to 2 MiB - 1536 = 2095616 bytes, the failed ones to 512 + 1024 + 2048 =
// 3584. The tests below rely on these sums.
RescueMap sample_map() {
    RescueMap map(2 * 1024 * 1024 + 4096);
    map.set(0, 1024 * 1024, BlockStatus::Finished);
    map.set(1024 * 1024, 512, BlockStatus::BadSector);
    map.set(1024 * 1024 + 512, 1024, BlockStatus::NonScraped);
    // Starts after the 512 + 1024 damaged bytes and ends exactly at 2 MiB, where the non-trimmed
    // block begins.
    map.set(1024 * 1024 + 1536, 1024 * 1024 - 1536, BlockStatus::Finished);
    map.set(2 * 1024 * 1024, 2048, BlockStatus::NonTrimmed);
    map.current_pos = 2 * 1024 * 1024;
    map.phase = dal::BlockStatus::NonTrimmed;
    map.pass = 1;
    return map;
}

}  // namespace

TEST(RescueMap, SettingSplitsAndMergesBlocks) {
    struct Case {
        const char* what;
        std::vector<std::tuple<std::uint64_t, std::uint64_t, BlockStatus>> sets;
        std::string blocks;
    };
    // In "neighbours merge" the third set fills the hole at 512 and must join the blocks on both
    // sides. In "overwrite across blocks" the last set swallows five blocks. In "past the end" the
    // length 10000 is cut to the 512 bytes left before 4096, and the set at 9000 changes nothing.
    const Case cases[] = {
        {"fresh", {}, "0+4096? "},
        {"middle", {{1024, 512, BlockStatus::Finished}}, "0+1024? 1024+512+ 1536+2560? "},
        {"start and end",
         {{0, 512, BlockStatus::Finished}, {3584, 512, BlockStatus::BadSector}},
         "0+512+ 512+3072? 3584+512- "},
        {"neighbours merge",
         {{0, 512, BlockStatus::Finished}, {1024, 512, BlockStatus::Finished}, {512, 512, BlockStatus::Finished}},
         "0+1536+ 1536+2560? "},
        {"overwrite across blocks",
         {{512, 512, BlockStatus::BadSector}, {1536, 512, BlockStatus::NonTrimmed}, {0, 4096, BlockStatus::Finished}},
         "0+4096+ "},
        {"past the end is ignored",
         {{3584, 10000, BlockStatus::NonScraped}, {9000, 5, BlockStatus::Finished}},
         "0+3584? 3584+512/ "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RescueMap map(4096);
        for (const auto& [pos, len, status] : c.sets) map.set(pos, len, status);
        EXPECT_EQ(blocks_text(map), c.blocks);
        // Whatever was set, the blocks must still add up to the size of the map.
        std::uint64_t total = 0;
        for (const auto& b : map.blocks()) total += b.size;
        EXPECT_EQ(total, 4096u);
    }
}

TEST(RescueMap, MapfileTextReadsBackAsWritten) {
    const auto map = sample_map();
    const auto text = dal::format_mapfile(map, {"a comment"});
    // `rfind` with position 0 matches only at the start, so the comment has to be the first line
    // of the text.
    EXPECT_EQ(text.rfind("# a comment\n", 0), 0u) << text;
    // The bad sector at 1 MiB: 0x00100000 is 1048576 and 0x200 is 512.
    EXPECT_NE(text.find("0x00100000  0x00000200  -\n"), std::string::npos) << text;
    const auto parsed = dal::parse_mapfile(text, map.size());
    ASSERT_EQ(parsed.error, dal::MapfileError::None) << parsed.detail;
    EXPECT_EQ(blocks_text(*parsed.map), blocks_text(map));
    EXPECT_EQ(parsed.map->current_pos, map.current_pos);
    EXPECT_EQ(parsed.map->phase, dal::BlockStatus::NonTrimmed);
    // The non-tried tail is not counted as failed.
    EXPECT_EQ(parsed.map->bytes_failed(), 512u + 1024u + 2048u);
}

// GNU ddrescue writes numbers in hex, and accepts decimal and octal, an optional pass and CRLF.
TEST(RescueMap, ReadsMapsInEveryNotationTheFormatAllows) {
    // The first line that is not a comment holds the position, the phase and the pass, here 2. The
    // blocks follow in mixed notation: 0x400 is 1024, 01000 is octal for 512, and 0x600 + 0x200
    // ends at 2048, the size given to the parser.
    const std::string text =
        "# Mapfile. Created by GNU ddrescue\r\n0x400 ? 2\r\n#  pos size status\r\n"
        "0 1024 +\r\n0x400 01000 -\r\n0x600  0x200  ?\r\n";
    const auto parsed = dal::parse_mapfile(text, 2048);
    ASSERT_EQ(parsed.error, dal::MapfileError::None) << parsed.detail;
    EXPECT_EQ(blocks_text(*parsed.map), "0+1024+ 1024+512- 1536+512? ");
    EXPECT_EQ(parsed.map->pass, 2);
}

TEST(RescueMap, DamagedMapsAndMapsOfAnotherSizeAreRefused) {
    struct Case {
        const char* what;
        std::string text;
        dal::MapfileError error;
    };
    // Every row from "bad status" on opens with a valid status line, so the fault lies in the
    // blocks. The last two rows are well formed from 0 without a gap but end at 2048 and 8192
    // instead of 4096, which is reported as another size rather than as damage.
    const Case cases[] = {
        {"empty", "", dal::MapfileError::Damaged},
        {"only comments", "# nothing\n", dal::MapfileError::Damaged},
        {"garbage", "this is not a map\n", dal::MapfileError::Damaged},
        {"bad status", "0 +\n0 4096 X\n", dal::MapfileError::Damaged},
        {"gap", "0 +\n0 1024 +\n2048 2048 +\n", dal::MapfileError::Damaged},
        {"overlap", "0 +\n0 2048 +\n1024 3072 +\n", dal::MapfileError::Damaged},
        {"not from 0", "0 +\n512 3584 +\n", dal::MapfileError::Damaged},
        {"empty block", "0 +\n0 0 +\n0 4096 +\n", dal::MapfileError::Damaged},
        {"cut in a line", "0 +\n0 4096\n", dal::MapfileError::Damaged},
        {"negative", "0 +\n0 -4096 +\n", dal::MapfileError::Damaged},
        {"smaller source", "0 +\n0 2048 +\n", dal::MapfileError::OtherSize},
        {"larger source", "0 +\n0 8192 +\n", dal::MapfileError::OtherSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = dal::parse_mapfile(c.text, 4096);
        EXPECT_EQ(parsed.error, c.error) << parsed.detail;
        // A refused text gives no map at all, not the blocks read before the fault.
        EXPECT_FALSE(parsed.map);
    }
}

// ddrescuelog reads our maps, and counts the same bad sectors.
TEST(RescueMap, DdrescuelogReadsOurMaps) {
    TARNVIK_REQUIRE_TOOLS("ddrescuelog");
    testkit::TempDir dir;
    const auto map = sample_map();
    const auto path = dir / "clone.map";
    const auto text = dal::format_mapfile(map);
    testkit::write_file_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    auto status = testkit::run_command("ddrescuelog -t " + testkit::shell_quote(path.string()));
    ASSERT_EQ(status.exit_code, 0) << status.output;
    // These searches match the tool's wording and spacing exactly, so a different layout of its
    // output fails them even when the counts agree.
    EXPECT_NE(status.output.find("non-trimmed:     2048 B,  in      1 area(s)"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("non-scraped:     1024 B,  in      1 area(s)"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("bad-sector:      512 B,  in      1 area(s)"), std::string::npos) << status.output;
    // 2095616 bytes shown in units of 1000; the two areas are the finished stretches on either
    // side of the damage.
    EXPECT_NE(status.output.find("rescued:    2095 kB,  in      2 area(s)"), std::string::npos) << status.output;
    // The bad sectors by number (512-byte sectors).
    auto bad = testkit::run_command("ddrescuelog -b 512 -l- " + testkit::shell_quote(path.string()));
    // 1 MiB / 512 = 2048. The non-scraped sectors from 2049 on are not listed, since only the
    // bad-sector status counts here.
    EXPECT_EQ(bad.output, "2048\n");
}
