// Images of drives with 4096-byte logical sectors ("4Kn"), whose tables count in those sectors:
// made the way such a drive gets them, by sfdisk, mkntfs and ntfscp on a loop device of 4096-byte
// sectors (an MBR with a logical partition behind an extended one, and a GPT), and one of
// 512-byte sectors made the same way. partitions says which sector size it reads with and why;
// quick and recover find the files of every partition; --sector-size overrides what the image
// says, and is refused for a drive of another size.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "tests/cli/TarnvikRun.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik::testkit;
namespace fs = std::filesystem;

namespace {

struct ImageCase {
    const char* name;
    unsigned sector;
    const char* script;          // sfdisk's, in sectors of that size
    int first, second;           // the NTFS partitions: index as the table numbers them, and number as partx does
    int second_number;
    const char* reason;          // what partitions says of the sector size
    const char* reason_name;
};

const ImageCase kImages[] = {
    {"MbrWithLogical4Kn", 4096,
     "label: dos\nstart=256, size=4096, type=7\nstart=4608, size=8192, type=5\nstart=4864, size=4096, type=7\n", 0, 2,
     5, "4096 (the image's MBR partitions fit it and hold file systems only as 4096-byte sectors)", "MbrLayout"},
    {"Gpt4Kn", 4096, "label: gpt\nstart=256, size=4096\nstart=4608, size=4096\n", 0, 1, 2,
     "4096 (the image's GPT header is found only with 4096-byte sectors, at byte 4096)", "GptHeader"},
    {"MbrWithLogical512", 512,
     "label: dos\nstart=2048, size=32768, type=7\nstart=36864, size=65536, type=5\nstart=38912, size=32768, type=7\n",
     0, 2, 5, "512 (an image: nothing in it asks for other sectors; --sector-size 4096 reads it with 4096-byte ones)",
     "NoOtherSign"}};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::uint8_t> kFirst = pseudo_random_bytes(5000, 41);
const std::vector<std::uint8_t> kSecond = pseudo_random_bytes(300000, 42);

// The table and two NTFS volumes written through a loop device of the image's sector size, each
// volume with one file.
std::string make_image(const TempDir& dir, const ImageCase& c, const fs::path& image) {
    if (run_command("truncate -s 64M " + q(image)).exit_code != 0) return "truncate failed";
    std::string error;
    auto loop = LoopDevice::attach(image, error, c.sector);
    if (!loop) return error;
    const auto sfdisk = run_command("printf %s " + shell_quote(c.script) + " | sfdisk -q " + loop->node());
    // The kernel is told of the new partitions by partx (sfdisk's own re-read fails on a loop
    // device); it cannot add the extended container itself, and says so.
    const auto partx = run_command("partx -a " + loop->node());
    if (!fs::exists(loop->partition(1)) || !fs::exists(loop->partition(c.second_number)))
        return "no partitions after sfdisk: " + sfdisk.output + partx.output;
    write_file_bytes(dir / "first.bin", kFirst);
    write_file_bytes(dir / "second.bin", kSecond);
    for (const auto& [number, file] : {std::pair{1, "first.bin"}, std::pair{c.second_number, "second.bin"}}) {
        const auto r = run_command("mkntfs -q -F -Q " + loop->partition(number) + " && ntfscp " +
                                   loop->partition(number) + " " + q(dir / file) + " " + file);
        if (r.exit_code != 0) return "mkntfs or ntfscp: " + r.output;
    }
    loop->detach();
    return {};
}

class SectorSizeImage : public ::testing::TestWithParam<ImageCase> {
protected:
    void SetUp() override {
        const std::string why = loop_devices_unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        const std::string missing = missing_tool({"sfdisk", "mkntfs", "ntfscp", "truncate"});
        if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
        const std::string failed = make_image(dir, GetParam(), img);
        ASSERT_TRUE(failed.empty()) << failed;
    }
    TempDir dir;
    const fs::path img = dir / "drive.img";
};

INSTANTIATE_TEST_SUITE_P(Images, SectorSizeImage, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST_P(SectorSizeImage, PartitionsQuickAndRecoverReadTheTableInItsOwnSectors) {
    const ImageCase& c = GetParam();
    auto r = run_tarnvik("partitions " + q(img));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("Sector size: ") + c.reason + "\n"), std::string::npos) << r.out;
    r = run_tarnvik("partitions --json " + q(img));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto table = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(table.is_discarded()) << r.out;
    EXPECT_EQ(table["sector_size"], c.sector);
    EXPECT_EQ(table["sector_size_reason"], c.reason_name);
    std::map<int, std::string> kinds;
    for (const auto& p : table["partitions"]) {
        kinds[p["index"].get<int>()] = p["kind"].get<std::string>();
        if (p["index"] == c.first || p["index"] == c.second) {
            EXPECT_EQ(p["filesystem"], "NTFS") << p.dump();
        }
    }
    EXPECT_EQ(kinds.at(c.second), c.script[7] == 'g' ? "GPT" : "Logical") << r.out;

    // Both volumes' files, each naming its partition, with extents that are drive offsets.
    r = run_tarnvik("quick --json " + q(img));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto listing = nlohmann::json::parse(r.out, nullptr, false);
    const auto whole = read_file_bytes(img);
    std::map<std::string, int> found;
    for (const auto& e : listing["entries"]) {
        const std::string path = e["path"];
        if (path != "/first.bin" && path != "/second.bin") continue;
        found[path] = e["partition"];
        std::vector<std::uint8_t> content;
        for (const auto& x : e["extents"]) {
            const std::uint64_t offset = x["offset"], length = x["length"];
            content.insert(content.end(), whole.begin() + offset, whole.begin() + offset + length);
        }
        content.resize(e["size"].get<std::size_t>());
        EXPECT_TRUE(content == (path == "/first.bin" ? kFirst : kSecond)) << path;
    }
    EXPECT_EQ(found, (std::map<std::string, int>{{"/first.bin", c.first}, {"/second.bin", c.second}})) << r.out;

    r = run_tarnvik("recover " + q(img) + " --out " + q(dir / "out"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(read_file_bytes(dir / "out" / ("partition-" + std::to_string(c.first)) / "first.bin") == kFirst);
    EXPECT_TRUE(read_file_bytes(dir / "out" / ("partition-" + std::to_string(c.second)) / "second.bin") == kSecond);
}

// What the user says wins over what the image says: the other sector size finds no file system
// (and no logical partition); the right one is named as given.
TEST_P(SectorSizeImage, TheSectorSizeGivenWins) {
    const ImageCase& c = GetParam();
    const unsigned other = c.sector == 4096 ? 512 : 4096;
    auto r = run_tarnvik("partitions --json --sector-size " + std::to_string(other) + " " + q(img));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto table = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_EQ(table["sector_size"], other);
    EXPECT_EQ(table["sector_size_reason"], "Given");
    for (const auto& p : table["partitions"]) EXPECT_EQ(p["filesystem"], "") << p.dump();
    r = run_tarnvik("quick --sector-size " + std::to_string(other) + " " + q(img));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;

    r = run_tarnvik("partitions --sector-size " + std::to_string(c.sector) + " " + q(img));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Sector size: " + std::to_string(c.sector) + " (given by --sector-size)\n"), std::string::npos)
        << r.out;
    r = run_tarnvik("recover --partition " + std::to_string(c.second) + " --sector-size " + std::to_string(c.sector) +
                    " " + q(img) + " --out " + q(dir / "one"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(read_file_bytes(dir / "one" / "second.bin") == kSecond);
}

// deep and clone take the option too: the sweep carves nothing it should not, and the clone is
// the image byte for byte, read in the image's own sectors.
TEST(SectorSize, DeepAndCloneReadAnImageInTheSectorsGiven) {
    TARNVIK_REQUIRE_TOOLS("truncate");
    TempDir dir;
    const auto img = dir / "plain.img";
    auto bytes = pseudo_random_bytes(8 << 20, 43);
    write_file_bytes(img, bytes);
    auto r = run_tarnvik("deep --sector-size 4096 " + q(img));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("bytes_swept: 8388608"), std::string::npos) << r.out;
    r = run_tarnvik("clone --sector-size 4096 --confirm ERASE " + q(img) + " " + q(dir / "copy.img"));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(read_file_bytes(dir / "copy.img") == bytes);

    for (const char* bad : {"--sector-size 1024", "--sector-size 0", "--sector-size x"}) {
        r = run_tarnvik(std::string("partitions ") + bad + " " + q(img));
        EXPECT_EQ(r.exit_code, 2) << bad << r.err;
    }
}

// A drive says its own sector size: a loop device of 4096-byte sectors is read with them, and
// another size given for it is refused.
TEST(SectorSize, ADriveKeepsItsOwnAndRefusesAnother) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TempDir dir;
    const auto img = dir / "blank.img";
    write_file_bytes(img, std::vector<std::uint8_t>(4 << 20, 0));
    std::string error;
    auto loop = LoopDevice::attach(img, error, 4096);
    ASSERT_TRUE(loop) << error;
    auto r = run_tarnvik("partitions " + loop->node());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Sector size: 4096 (the drive's own)\n"), std::string::npos) << r.out;
    r = run_tarnvik("quick --sector-size 512 " + loop->node());
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(loop->node() + " is a drive with 4096-byte sectors; --sector-size is for image files"),
              std::string::npos)
        << r.err;
}
