// tarnvik quick and recover on a whole partitioned drive, run as a user would: sfdisk-made MBR
// and GPT drives with a FAT32 partition filled by mtools, an unformatted one, an NTFS one made
// by mkntfs and filled by ntfscp, and an empty exFAT one. Every recognised partition is listed
// with its index and recovered into its own folder; --partition still picks one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using testkit::shell_quote;
using testkit::TempDir;
namespace fs = std::filesystem;

namespace {

std::string q(const fs::path& p) { return shell_quote(p.string()); }

testkit::SplitCommandResult run_tarnvik(const std::string& args) {
    return testkit::run_command_split(testkit::tarnvik_command(args));
}

constexpr std::uint64_t kFatStart = 2048, kBlankStart = 71680, kNtfsStart = 79872, kExfatStart = 149504;
constexpr std::uint64_t kFatSectors = 69632, kNtfsSectors = 69632, kExfatSectors = 65536;

using Files = std::map<std::string, std::vector<std::uint8_t>>;  // partition index + path -> bytes

// Partition 0 FAT32 with /HELLO.TXT and /DOCS/A.BIN, 1 unformatted, 2 NTFS with /report.bin,
// 3 exFAT without files. label is "dos" or "gpt".
bool make_drive(const fs::path& dir, const std::string& label, Files& files) {
    const auto img = dir / "drive.img", ntfs = dir / "ntfs.img", exfat = dir / "exfat.img";
    std::ofstream(dir / "layout.sfdisk") << "label: " << label << "\n"
                                         << "start=" << kFatStart << ", size=" << kFatSectors << "\n"
                                         << "start=" << kBlankStart << ", size=8192\n"
                                         << "start=" << kNtfsStart << ", size=" << kNtfsSectors << "\n"
                                         << "start=" << kExfatStart << ", size=" << kExfatSectors << "\n";
    files = {{"0/HELLO.TXT", testkit::pseudo_random_bytes(1300, 61)},
             {"0/DOCS/A.BIN", testkit::pseudo_random_bytes(9000, 62)},
             {"2/report.bin", testkit::pseudo_random_bytes(20000, 63)}};
    for (const auto& [key, bytes] : files) testkit::write_file_bytes(dir / fs::path(key).filename(), bytes);
    const std::string fat = q(img) + "@@" + std::to_string(kFatStart * 512);
    return testkit::run_or_fail(
        "truncate -s 110M " + q(img) + " && sfdisk -q " + q(img) + " < " + q(dir / "layout.sfdisk") +
        " && mkfs.fat -F 32 -s 1 --offset " + std::to_string(kFatStart) + " " + q(img) + " " +
        std::to_string(kFatSectors / 2) + " >/dev/null 2>&1 && MTOOLS_SKIP_CHECK=1 mmd -i " + fat +
        " ::/DOCS && MTOOLS_SKIP_CHECK=1 mcopy -i " + fat + " " + q(dir / "HELLO.TXT") +
        " ::/HELLO.TXT && MTOOLS_SKIP_CHECK=1 mcopy -i " + fat + " " + q(dir / "A.BIN") + " ::/DOCS/A.BIN" +
        " && truncate -s " + std::to_string(kNtfsSectors * 512) + " " + q(ntfs) + " && mkntfs -F -Q -q " + q(ntfs) +
        " >/dev/null 2>&1 && ntfscp -q " + q(ntfs) + " " + q(dir / "report.bin") + " report.bin" +
        " && dd if=" + q(ntfs) + " of=" + q(img) + " bs=512 seek=" + std::to_string(kNtfsStart) +
        " conv=notrunc status=none && truncate -s " + std::to_string(kExfatSectors * 512) + " " + q(exfat) +
        " && mkfs.exfat " + q(exfat) + " >/dev/null && dd if=" + q(exfat) + " of=" + q(img) +
        " bs=512 seek=" + std::to_string(kExfatStart) + " conv=notrunc status=none");
}

#define REQUIRE_DRIVE_TOOLS() \
    TARNVIK_REQUIRE_TOOLS("sfdisk", "truncate", "mkfs.fat", "mmd", "mcopy", "mkntfs", "ntfscp", "mkfs.exfat", "dd")

// The drive of make_drive, with the label of the parameter.
class PartitionedDrive : public ::testing::TestWithParam<const char*> {
protected:
    void make() { ASSERT_TRUE(make_drive(dir.path(), GetParam(), files)); }
    TempDir dir;
    Files files;
    const fs::path img = dir / "drive.img";
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Labels, PartitionedDrive, ::testing::Values("dos", "gpt"));

// Every recognised partition is listed, each entry with its index; extents are drive offsets.
TEST_P(PartitionedDrive, QuickListsEveryRecognisedPartition) {
    REQUIRE_DRIVE_TOOLS();
    ASSERT_NO_FATAL_FAILURE(make());

    auto r = run_tarnvik("quick --json " + q(img));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_EQ(doc["file_system"], "FAT32 + NTFS + exFAT");
    const auto whole = testkit::read_file_bytes(img);
    const std::map<int, std::pair<std::uint64_t, std::uint64_t>> bounds =
        {{0, {kFatStart * 512, (kFatStart + kFatSectors) * 512}},
         {2, {kNtfsStart * 512, (kNtfsStart + kNtfsSectors) * 512}},
         {3, {kExfatStart * 512, (kExfatStart + kExfatSectors) * 512}}};
    std::size_t matched = 0;
    for (const auto& e : doc["entries"]) {
        ASSERT_TRUE(e["partition"].is_number()) << e.dump();
        const int part = e["partition"];
        ASSERT_TRUE(bounds.count(part)) << e.dump();
        std::vector<std::uint8_t> content;
        for (const auto& x : e["extents"]) {
            const std::uint64_t offset = x["offset"], length = x["length"];
            EXPECT_GE(offset, bounds.at(part).first) << e.dump();
            EXPECT_LE(offset + length, bounds.at(part).second) << e.dump();
            content.insert(content.end(), whole.begin() + offset, whole.begin() + offset + length);
        }
        const auto it = files.find(std::to_string(part) + e["path"].get<std::string>());
        if (it == files.end()) continue;
        ASSERT_GE(content.size(), it->second.size()) << it->first;
        content.resize(it->second.size());
        EXPECT_EQ(content, it->second) << it->first;
        ++matched;
    }
    EXPECT_EQ(matched, files.size()) << r.out;

    // The table names the partition of every row in a first column.
    r = run_tarnvik("quick " + q(img));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("PART SIZE "), std::string::npos) << r.out;
    std::istringstream lines(r.out);
    std::size_t rows = 0;
    for (std::string line; std::getline(lines, line);) {
        const char* part = line.find("/HELLO.TXT") != std::string::npos || line.find("/DOCS/A.BIN") != std::string::npos
                               ? "0    "
                           : line.find("/report.bin") != std::string::npos ? "2    "
                                                                           : nullptr;
        if (!part) continue;
        EXPECT_EQ(line.rfind(part, 0), 0u) << line;
        ++rows;
    }
    EXPECT_EQ(rows, 3u) << r.out;

    // One partition by its index: only its entries, each still naming it, in the table and in
    // JSON.
    r = run_tarnvik("quick --partition 2 " + q(img));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("File system: NTFS\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("/HELLO.TXT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PART SIZE "), std::string::npos) << r.out;
    bool report_row = false;
    std::istringstream one(r.out);
    for (std::string line; std::getline(one, line);)
        if (line.find("/report.bin") != std::string::npos) report_row = line.rfind("2    ", 0) == 0;
    EXPECT_TRUE(report_row) << r.out;
    r = run_tarnvik("quick --json --partition 2 " + q(img));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto chosen = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(chosen.is_discarded()) << r.out;
    ASSERT_FALSE(chosen["entries"].empty()) << r.out;
    for (const auto& e : chosen["entries"]) EXPECT_EQ(e["partition"], 2) << e.dump();
}

// Each partition's tree goes into its own folder, byte for byte; --partition recovers one into
// the folder itself.
TEST_P(PartitionedDrive, RecoverPutsEachPartitionInItsOwnFolder) {
    REQUIRE_DRIVE_TOOLS();
    ASSERT_NO_FATAL_FAILURE(make());

    auto r = run_tarnvik("recover " + q(img) + " --out " + q(dir / "out"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const auto& [key, bytes] : files) {
        const auto slash = key.find('/');
        const auto path = dir / "out" / ("partition-" + key.substr(0, slash)) / key.substr(slash + 1);
        EXPECT_EQ(testkit::read_file_bytes(path), bytes) << path;
    }
    EXPECT_FALSE(fs::exists(dir / "out" / "partition-1"));
    EXPECT_FALSE(fs::exists(dir / "out" / "HELLO.TXT"));

    r = run_tarnvik("recover --json " + q(img) + " --partition 0 --out " + q(dir / "p0"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // Its records name the partition, though its tree goes straight into the folder.
    std::istringstream records(r.out);
    std::size_t named = 0;
    for (std::string line; std::getline(records, line);) {
        const auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || record["record"] == "summary") continue;
        EXPECT_EQ(record["partition"], 0) << line;
        ++named;
    }
    EXPECT_GT(named, 0u) << r.out;
    EXPECT_EQ(testkit::read_file_bytes(dir / "p0" / "DOCS" / "A.BIN"), files.at("0/DOCS/A.BIN"));
    EXPECT_FALSE(fs::exists(dir / "p0" / "partition-0"));
    EXPECT_FALSE(fs::exists(dir / "p0" / "report.bin"));
}

// A table whose partitions hold nothing recognisable is a failure with a reason, not an empty
// listing; so is an unformatted partition chosen by its index.
TEST_P(PartitionedDrive, NothingRecognisedFailsWithAReason) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "truncate");
    std::ofstream(dir / "layout.sfdisk") << "label: " << GetParam()
                                         << "\nstart=2048, size=8192\nstart=10240, size=8192\n";
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 16M " + q(img) + " && sfdisk -q " + q(img) + " < " +
                                     q(dir / "layout.sfdisk")));
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"quick " + q(img), "no FAT, NTFS or exFAT file system recognised on " + img.string() +
                                ", neither at its start nor in a partition of its table"},
        {"quick --json " + q(img), "no FAT, NTFS or exFAT file system recognised"},
        {"quick --partition 1 " + q(img), "recognised on partition 1 of " + img.string()},
        {"recover " + q(img) + " --out " + q(dir / "out"), "no FAT, NTFS or exFAT file system recognised"},
    };
    for (const auto& c : cases) {
        const auto r = run_tarnvik(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}
