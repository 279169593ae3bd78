// tarnvik quick run as a program on real FAT32 images: the table, the JSON document, and the
// exit codes for a missing source, bad arguments and an unrecognised image.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/cli/ScanEntryJson.h"
#include "tests/support/FatImageBuilder.h"
#include "tests/support/ReadBack.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using testkit::shell_quote;

namespace {

// The arguments go to the shell as they stand, so a caller quotes each path itself. Standard
// output and standard error come back apart, which lets a test parse the JSON alone or demand that
// one stream is empty.
testkit::SplitCommandResult run_tarnvik(const std::string& args, const testkit::TempDir&) {
    return testkit::run_command_split(shell_quote(testkit::tarnvik_cli_path()) + " " + args);
}

testkit::FatImageBuilder sample_volume() {
    testkit::FatImageBuilder b;
    b.write("/HELLO.TXT", testkit::pseudo_random_bytes(1300, 1))
        .write("/DOCS/A.BIN", testkit::pseudo_random_bytes(5000, 2))
        .write("/DOCS/GONE.BIN", testkit::pseudo_random_bytes(2048, 3))
        .remove("/DOCS/GONE.BIN");
    return b;
}

}  // namespace

TEST(QuickCommand, PrintsATableOfEntries) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mmd", "mcopy", "mdel");
    testkit::TempDir dir;
    ASSERT_TRUE(sample_volume().build(dir / "fat.img"));
    const auto r = run_tarnvik("quick " + shell_quote((dir / "fat.img").string()), dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("File system: FAT32"), std::string::npos) << r.out;
    // One row per entry: size, deleted, directory, recoverability, modification minute, path.
    const char* rows[] = {
        R"(1300 +no +no +NotDeleted +\d{4}-\d\d-\d\d \d\d:\d\d +/HELLO\.TXT)",
        R"(0 +no +yes +NotDeleted +\d{4}-\d\d-\d\d \d\d:\d\d +/DOCS)",
        R"(5000 +no +no +NotDeleted +\d{4}-\d\d-\d\d \d\d:\d\d +/DOCS/A\.BIN)",
        R"(2048 +yes +no +ClustersFree +\d{4}-\d\d-\d\d \d\d:\d\d +/DOCS/\?ONE\.BIN)",
    };
    for (const char* row : rows) {
        bool found = false;
        std::istringstream lines(r.out);
        // regex_match has to cover the whole line, so stray text before or after the columns fails
        // the row, while " +" leaves the column widths free. The order of the rows is not tested.
        for (std::string line; std::getline(lines, line);)
            if (std::regex_match(line, std::regex(row))) found = true;
        EXPECT_TRUE(found) << "no row matches " << row << " in\n" << r.out;
    }
    // The total takes in the folder and the deleted file: 2 live files, 1 folder and 1 deleted
    // file make 4.
    EXPECT_NE(r.out.find("4 entries"), std::string::npos) << r.out;
}

TEST(QuickCommand, JsonDocumentCarriesEveryField) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mmd", "mcopy", "mdel");
    testkit::TempDir dir;
    // The builder is kept after build() because its live_files() later supplies the bytes that
    // A.BIN must give back.
    auto b = sample_volume();
    ASSERT_TRUE(b.build(dir / "fat.img"));
    const auto r = run_tarnvik("quick --json " + shell_quote((dir / "fat.img").string()), dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // With exceptions turned off, broken JSON comes back as a discarded value, so the next check
    // can print the raw output instead of the test ending in a throw.
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_EQ(doc["file_system"], "FAT32");
    ASSERT_TRUE(doc["entries"].is_array());
    ASSERT_EQ(doc["entries"].size(), 4u);
    const auto image = testkit::read_file_bytes(dir / "fat.img");
    for (const auto& e : doc["entries"]) {
        for (const char* key : {"name", "path", "size", "deleted", "directory", "recoverability", "inode", "extents"})
            EXPECT_TRUE(e.contains(key)) << key << " missing in " << e.dump();
    }
    const auto& a = doc["entries"][2];
    EXPECT_EQ(a["name"], "A.BIN");
    EXPECT_EQ(a["short_name"], "A.BIN");
    EXPECT_EQ(a["path"], "/DOCS/A.BIN");
    EXPECT_EQ(a["size"], 5000);
    EXPECT_EQ(a["deleted"], false);
    EXPECT_EQ(a["directory"], false);
    EXPECT_EQ(a["recoverability"], "NotDeleted");
    EXPECT_GE(a["inode"].get<std::uint32_t>(), 2u);
    // The extents are drive byte offsets: reading them from the image gives the file back.
    EXPECT_TRUE(testkit::read_back(image, testkit::scan_entry_from_json(a)) == b.live_files().at("/DOCS/A.BIN"));
    // Deleting a FAT entry overwrites the first byte of its short name, so the G of GONE.BIN is
    // gone from the disk and "?" holds its place.
    const auto& gone = doc["entries"][3];
    EXPECT_EQ(gone["name"], "?ONE.BIN");
    EXPECT_EQ(gone["deleted"], true);
    EXPECT_EQ(gone["recoverability"], "ClustersFree");
    EXPECT_EQ(gone["extents"].size(), 1u);
}

// mtools stores "ÄPFEL.TXT" as a short name only, with 0x8E for Ä (code pages 437 and 850
// agree there). The name is decoded to UTF-8, and the table and the JSON carry it as it is.
TEST(QuickCommand, JsonCarriesNonAsciiShortNames) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy");
    testkit::TempDir dir;
    testkit::FatImageBuilder b;
    // C3 84 is Ä in UTF-8. The P after it is no hex digit and so ends the \x84 escape; a letter
    // from A to F there would be taken into the number.
    b.write("/\xC3\x84PFEL.TXT", testkit::pseudo_random_bytes(10, 4));
    ASSERT_TRUE(b.build(dir / "fat.img"));
    const auto table = run_tarnvik("quick " + shell_quote((dir / "fat.img").string()), dir);
    EXPECT_EQ(table.exit_code, 0) << table.err;
    EXPECT_NE(table.out.find("/\xC3\x84PFEL.TXT"), std::string::npos) << table.out;
    const auto r = run_tarnvik("quick --json " + shell_quote((dir / "fat.img").string()), dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    ASSERT_EQ(doc["entries"].size(), 1u);
    EXPECT_EQ(doc["entries"][0]["short_name"], "\xC3\x84PFEL.TXT");
    EXPECT_EQ(doc["entries"][0]["name"], "\xC3\x84PFEL.TXT");
    EXPECT_EQ(doc["entries"][0]["path"], "/\xC3\x84PFEL.TXT");
}

// A name with control bytes (an escape sequence from a damaged disk) is escaped in the table.
TEST(QuickCommand, TableEscapesControlBytesInNames) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mcopy");
    testkit::TempDir dir;
    testkit::FatImageBuilder b;
    b.write("/ABCDEFGH.TXT", testkit::pseudo_random_bytes(10, 5));
    ASSERT_TRUE(b.build(dir / "fat.img"));
    auto image = testkit::read_file_bytes(dir / "fat.img");
    // A FAT directory slot holds the name as 8 + 3 bytes without the dot, padded with spaces.
    // ABCDEFGH.TXT fills all 11, so the slot can be found by this text.
    const std::string slot = "ABCDEFGHTXT";
    auto at = std::search(image.begin(), image.end(), slot.begin(), slot.end());
    ASSERT_NE(at, image.end());
    // B and C are overwritten in place, so the slot keeps its length: A, ESC, [, DEFGH, then TXT.
    at[1] = 0x1B;  // ESC
    at[2] = '[';
    testkit::write_file_bytes(dir / "fat.img", image);
    const auto table = run_tarnvik("quick " + shell_quote((dir / "fat.img").string()), dir);
    EXPECT_EQ(table.exit_code, 0) << table.err;
    EXPECT_EQ(table.out.find('\x1B'), std::string::npos) << table.out;
    // The doubled backslash makes the expected text the four characters \x1b; "[" is printable and
    // stays as it is.
    EXPECT_NE(table.out.find("/A\\x1b[DEFGH.TXT"), std::string::npos) << table.out;
}

TEST(QuickCommand, ExitCodes) {
    testkit::TempDir dir;
    testkit::write_file_bytes(dir / "random.img", testkit::pseudo_random_bytes(1 << 20, 5));
    struct Case {
        std::string args;
        int exit_code;
        std::string in_stderr;
    };
    // Code 1 stands for a source that cannot be opened or recognised, 2 for a bad command line.
    // The test does not create x.img, so code 2 there shows that the flags are judged before the
    // source is opened.
    const Case cases[] = {
        {"quick " + shell_quote((dir / "missing.img").string()), 1, "cannot open"},
        {"quick", 2, "SOURCE"},
        {"quick --no-such-flag x.img", 2, "no-such-flag"},
        {"quick --partition -3 x.img", 2, "partition"},
        // Nothing recognised is a failure, not an empty listing.
        {"quick --json " + shell_quote((dir / "random.img").string()), 1, "no FAT, NTFS or exFAT"},
        {"quick " + shell_quote((dir / "random.img").string()), 1, "no FAT, NTFS or exFAT"},
    };
    for (const auto& c : cases) {
        const auto r = run_tarnvik(c.args, dir);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.in_stderr), std::string::npos) << c.args << ": " << r.err;
        // This holds for the --json case too: a script reading standard output gets nothing rather
        // than a document without entries.
        EXPECT_EQ(r.out, "") << c.args;
    }
}
