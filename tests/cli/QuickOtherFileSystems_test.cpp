// tarnvik partitions and tarnvik quick on NTFS and exFAT volumes made by their own tools and
// filled through their FUSE drivers: on a partition of a GPT drive, and as a whole volume; and
// how names outside ASCII reach the table and the JSON document.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "tests/cli/ScanEntryJson.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/ReadBack.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using testkit::shell_quote;
using testkit::TempDir;

namespace {

// The name serves three purposes: it is matched against the partition list and against the quick
// document, and it becomes the suffix of the test's name. The tool names stand apart from the
// commands because the skip check takes bare program names.
struct FileSystemCase {
    const char* name;   // as the parsers name it
    const char* mkfs;   // formats the partition node given after it
    const char* mount;  // mounts the node given after it on the folder after that
    const char* mkfs_tool;
    const char* mount_tool;
};

const FileSystemCase kCases[] = {
    {"NTFS", "mkntfs -F -Q -q", "ntfs-3g", "mkntfs", "ntfs-3g"},
    {"exFAT", "mkfs.exfat", "mount.exfat-fuse", "mkfs.exfat", "mount.exfat-fuse"},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FileSystemCase; without it a failure would show the struct's raw bytes.
void PrintTo(const FileSystemCase& c, std::ostream* os) { *os << c.name; }

std::string cli() { return shell_quote(testkit::tarnvik_cli_path()); }

// Standard error is dropped so that messages cannot mix into the text to parse. A non-zero exit is
// recorded without stopping, since gtest's fatal assertions need a function returning void.
nlohmann::json run_json(const std::string& command) {
    auto r = testkit::run_command(command + " 2>/dev/null");
    EXPECT_EQ(r.exit_code, 0) << command << "\n" << r.output;
    return nlohmann::json::parse(r.output, nullptr, false);
}

class QuickOtherFileSystems : public ::testing::TestWithParam<FileSystemCase> {};

}  // namespace

TEST_P(QuickOtherFileSystems, PartitionAndWholeVolumeListEveryFile) {
    const auto& c = GetParam();
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TARNVIK_REQUIRE_TOOLS(c.mkfs_tool, c.mount_tool, "sfdisk", "dd");
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "needs FUSE (/dev/fuse)";

    TempDir dir;
    const auto image = dir / "drive.img";
    // A small first partition, then the one under test.
    ASSERT_EQ(testkit::make_partitioned_image(image, 48, "label: gpt\nstart=2048, size=4096\nstart=8192, size=73728\n"),
              "");
    // Keys start with "/" because they are compared with the JSON's path field as they are. The
    // sizes run from 50 bytes, small enough for NTFS to keep inside the file's own record, to
    // 300000, which takes many clusters.
    const std::map<std::string, std::vector<std::uint8_t>> files = {
        {"/tiny.txt", testkit::pseudo_random_bytes(50, 1)},
        {"/big.bin", testkit::pseudo_random_bytes(300000, 2)},
        {"/Docs/Letters/letter.dat", testkit::pseudo_random_bytes(9000, 3)},
    };
    {
        std::string error;
        auto loop = testkit::LoopDevice::attach(image, error);
        ASSERT_TRUE(loop) << error;
        const std::string part = loop->partition(2);
        ASSERT_TRUE(testkit::run_or_fail(std::string(c.mkfs) + " " + part + " >/dev/null"));
        const auto mnt = dir / "mnt";
        std::filesystem::create_directories(mnt);
        if (!loop->mount(std::string(c.mount) + " " + part + " " + shell_quote(mnt.string()), mnt, error))
            GTEST_SKIP() << c.mount << " cannot mount here: " << error;
        std::filesystem::create_directories(mnt / "Docs/Letters");
        // Joined as strings because the path operator / drops its left side when the right side is
        // absolute: mnt / "/tiny.txt" would be /tiny.txt on the host.
        for (const auto& [path, bytes] : files) testkit::write_file_bytes(mnt.string() + path, bytes);
        loop->detach();  // unmounts first, so everything is on the image
    }

    const auto layout = run_json(cli() + " partitions " + shell_quote(image.string()) + " --json");
    // The index for --partition is looked up in the tool's own list, so the test does not rely on
    // how partitions are numbered. If -1 is left, the volume was not recognised.
    int index = -1;
    for (const auto& p : layout["partitions"])
        if (p["filesystem"] == c.name) index = p["index"];
    ASSERT_GE(index, 0) << layout.dump();

    const auto whole = testkit::read_file_bytes(image);
    // The bytes have to be those of the source the document was made from, since the extents are
    // offsets into it. With --partition that is the whole drive, not the partition.
    auto check = [&](const nlohmann::json& doc, const std::vector<std::uint8_t>& bytes, const char* what) {
        EXPECT_EQ(doc["file_system"], c.name) << what;
        std::size_t matched = 0;
        for (const auto& entry : doc["entries"]) {
            auto it = files.find(entry["path"].get<std::string>());
            if (it == files.end()) continue;
            EXPECT_FALSE(entry["deleted"].get<bool>()) << what << " " << it->first;
            EXPECT_EQ(testkit::read_back(bytes, testkit::scan_entry_from_json(entry)), it->second)
                << what << " " << it->first;
            ++matched;
        }
        // The loop alone would pass on an empty list. The count makes a missing file fail, and a
        // path listed twice as well (4 instead of 3).
        EXPECT_EQ(matched, files.size()) << what;
    };
    check(run_json(cli() + " quick " + shell_quote(image.string()) + " --partition " + std::to_string(index) +
                   " --json"),
          whole, "partition");

    // The same volume cut out of the drive is recognised from its byte 0.
    const auto volume = dir / "volume.img";
    // These are the numbers given to sfdisk, in 512-byte sectors: 8192 is 4 MiB into the drive,
    // 73728 is 36 MiB. Both places have to change together.
    ASSERT_TRUE(testkit::run_or_fail("dd if=" + shell_quote(image.string()) + " of=" + shell_quote(volume.string()) +
                                     " bs=512 skip=8192 count=73728 status=none"));
    check(run_json(cli() + " quick " + shell_quote(volume.string()) + " --json"), testkit::read_file_bytes(volume),
          "whole volume");
}

// gtest accepts letters, digits and underscores in these suffixes and wants them unique, so a new
// case's name has to fit that.
INSTANTIATE_TEST_SUITE_P(FileSystems, QuickOtherFileSystems, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ntfs-3g takes any character but "/" in a name: UTF-8 names print as they are, while control
// characters (an escape sequence, the C1 control CSI) and the backslash are escaped.
TEST(QuickNames, TableKeepsUtf8AndEscapesControlCharacters) {
    TARNVIK_REQUIRE_TOOLS("mkntfs", "ntfs-3g", "fusermount", "truncate");
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "needs FUSE (/dev/fuse)";
    TempDir dir;
    const auto image = dir / "ntfs.img", mnt = dir / "mnt";
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 16M " + shell_quote(image.string()) + " && mkntfs -F -Q -q " +
                                     shell_quote(image.string()) + " >/dev/null 2>&1"));
    std::filesystem::create_directories(mnt);
    const auto mounted = testkit::run_command("ntfs-3g " + shell_quote(image.string()) + " " +
                                              shell_quote(mnt.string()));
    if (mounted.exit_code != 0) GTEST_SKIP() << "ntfs-3g cannot mount here: " << mounted.output;
    struct Name {
        std::string on_disk, in_table;
    };
    const std::string cyrillic_japanese = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe6\x97\xa5\xe6\x9c\xac";
    // C2 9B is the UTF-8 form of U+009B, and its two bytes are escaped one by one. The backslash,
    // 0x5C, is escaped too; otherwise a name holding \x1b as plain text would look the same as an
    // escaped ESC.
    const Name names[] = {
        {"Caf\xc3\xa9 \xf0\x9f\x98\x80.txt", "Caf\xc3\xa9 \xf0\x9f\x98\x80.txt"},
        {cyrillic_japanese, cyrillic_japanese},
        {"a\x1b[31mred", "a\\x1b[31mred"},
        {"x\xc2\x9by", "x\\xc2\\x9by"},
        {"back\\slash", "back\\x5cslash"},
    };
    for (const Name& n : names) testkit::write_file_bytes(mnt / n.on_disk, {'x'});
    testkit::run_or_fail("fusermount -u " + shell_quote(mnt.string()));

    const auto table = testkit::run_command(cli() + " quick " + shell_quote(image.string()) + " 2>/dev/null");
    ASSERT_EQ(table.exit_code, 0) << table.output;
    EXPECT_EQ(table.output.find('\x1b'), std::string::npos) << table.output;
    // Both bytes are searched together because 9B alone can also be a continuation byte inside
    // other UTF-8 characters.
    EXPECT_EQ(table.output.find("\xc2\x9b"), std::string::npos) << table.output;
    const auto doc = run_json(cli() + " quick --json " + shell_quote(image.string()));
    std::set<std::string> json_names;
    for (const auto& e : doc["entries"]) json_names.insert(e["name"].get<std::string>());
    for (const Name& n : names) {
        // The two spaces before and the newline after pin the text to the whole last column, so a
        // name with anything more at its end does not match.
        EXPECT_NE(table.output.find("  /" + n.in_table + "\n"), std::string::npos) << n.in_table << "\n"
                                                                                   << table.output;
        // Parsing undoes JSON's own escapes, so the name has to equal the bytes written to the
        // volume, ESC included.
        EXPECT_TRUE(json_names.count(n.on_disk)) << n.on_disk;
    }
}
