// tarnvik partitions, and tarnvik quick --partition with extents given as offsets on the
// whole drive, run as a user would on images partitioned by sfdisk and filled by mtools.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include <nlohmann/json.hpp>

#include "dal/RawDeviceBlockSource.h"
#include "os/IRawDevice.h"
#include "tests/cli/ScanEntryJson.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/ReadBack.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using testkit::shell_quote;
using testkit::TempDir;

namespace {

constexpr std::uint64_t kFatSectors = 69632;  // 34 MiB: a FAT32 mtools accepts

// The path is quoted once here, so callers can append plain arguments and quote only the paths
// they add themselves.
std::string cli() { return shell_quote(testkit::tarnvik_cli_path()); }

// A GPT image with two FAT32 partitions (indices 0 and 2) around an unformatted one.
bool make_gpt_image(const std::filesystem::path& image) {
    // The three partitions lie back to back: 2048 + 69632 = 71680, + 8192 = 79872, + 69632 =
    // 149504 sectors. The 80M image has 163840 sectors, which leaves room at the end for the
    // backup GPT. The tests below rely on these start sectors, so a change here must be carried
    // into their offsets.
    const std::string img = shell_quote(image.string());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before sfdisk reads it. The second name holds UTF-8 bytes outside ASCII, so the name
    // comparison also covers conversion from the UTF-16 that GPT stores.
    std::ofstream(image.string() + ".sfdisk")
        << "label: gpt\n"
           "start=2048, size=69632, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name=\"EFI system\"\n"
           "start=71680, size=8192, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name=\"Linux \xd0\x96\xe6\x97\xa5\"\n"
           "start=79872, size=69632, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name=\"Data\", "
           "attrs=\"LegacyBIOSBootable\"\n";
    // mkfs.fat takes --offset in sectors but the volume size in blocks of 1024 bytes: 34816 blocks
    // are 69632 sectors of 512, exactly the size given to sfdisk. With one sector per cluster that
    // leaves more than the 65525 clusters FAT32 needs. The partition at 71680 gets no mkfs at all.
    return testkit::run_or_fail("truncate -s 80M " + img + " && sfdisk -q " + img + " < " +
                                shell_quote(image.string() + ".sfdisk") + " && mkfs.fat -F 32 -s 1 --offset 2048 " +
                                img + " 34816 >/dev/null 2>&1 && mkfs.fat -F 32 -s 1 --offset 79872 " + img +
                                " 34816 >/dev/null 2>&1");
}

// Runs the command and parses what it prints as JSON. It serves for sfdisk as well as for tarnvik.
// The checks are EXPECT because the ASSERT macros of gtest return without a value and so cannot be
// used in a function that returns one.
nlohmann::json run_json(const std::string& command, int expected_exit = 0) {
    // Only standard output may reach the parser; a warning mixed into it would make the document
    // invalid.
    auto r = testkit::run_command(command + " 2>/dev/null");
    EXPECT_EQ(r.exit_code, expected_exit) << command << "\n" << r.output;
    // With exceptions turned off, a parse error gives a discarded value, so the failure is
    // reported together with the raw output instead of as an exception.
    auto doc = nlohmann::json::parse(r.output, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.output;
    return doc;
}

}  // namespace

// The expected values come from sfdisk's own dump of the same image, because the script does not
// set the unique GUIDs and they can be known only by reading them back.
TEST(PartitionsCommand, JsonListsEveryFieldAsSfdiskWroteIt) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.fat", "truncate");
    TempDir dir;
    const auto image = dir / "gpt.img";
    ASSERT_TRUE(make_gpt_image(image));
    const auto doc = run_json(cli() + " partitions " + shell_quote(image.string()) + " --json");
    // The plain auto copies the array out of the temporary document, which is gone after this
    // statement.
    const auto expected = run_json("sfdisk --json " + shell_quote(image.string()))["partitiontable"]["partitions"];

    EXPECT_EQ(doc["scheme"], "GPT");
    EXPECT_EQ(doc["protective_mbr"], true);
    EXPECT_EQ(doc["primary_header_valid"], true);
    EXPECT_EQ(doc["sector_size"], 512);
    // This has to stop the test on a mismatch: the loop indexes the constant partition array by
    // position, and nlohmann's const operator[] does not check the range.
    ASSERT_EQ(doc["partitions"].size(), expected.size());
    // Both arrays follow the order of the script in make_gpt_image, where only the first and third
    // partitions are formatted.
    const char* filesystems[] = {"FAT32", "", "FAT32"};
    const char* type_names[] = {"EFI System", "Linux filesystem", "Microsoft basic data"};  // as fdisk names them
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& p = doc["partitions"][i];
        EXPECT_EQ(p["index"], i);
        EXPECT_EQ(p["kind"], "GPT");
        EXPECT_EQ(p["first_lba"], expected[i]["start"]);
        EXPECT_EQ(p["sector_count"], expected[i]["size"]);
        EXPECT_EQ(p["type_guid"], expected[i]["type"]);
        EXPECT_EQ(p["unique_guid"], expected[i]["uuid"]);
        EXPECT_EQ(p["name"], expected[i]["name"]);
        // sfdisk writes an attrs key only for an entry that has attributes. The script sets
        // LegacyBIOSBootable on the third partition alone, so false, false and true are expected.
        EXPECT_EQ(p["bootable"], expected[i].contains("attrs"));
        EXPECT_EQ(p["mbr_type"], 0);
        EXPECT_EQ(p["filesystem"], filesystems[i]) << i;
        EXPECT_EQ(p["type_name"], type_names[i]) << i;
    }
    // The text names the types in a column before the GUIDs.
    const auto text = testkit::run_command(cli() + " partitions " + shell_quote(image.string()));
    // One string spans three columns of the third row, so it checks their order and padding as
    // well as their values.
    EXPECT_NE(text.output.find("yes  Microsoft basic data     EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 "), std::string::npos)
        << text.output;
}

TEST(PartitionsCommand, TextShowsLayoutAndEntries) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "truncate");
    TempDir dir;
    const auto image = dir / "mbr.img";
    const std::string img = image.string();
    // sfdisk takes the number of a named line from the end of the device name, and 5 is the first
    // logical partition of a DOS label. That line gives no start, so sfdisk chooses one inside the
    // extended partition.
    std::ofstream(img + ".sfdisk") << "label: dos\nstart=2048, size=4096, type=83, bootable\n"
                                      "start=8192, size=40960, type=5\n"
                                   << img << "5 : size=8192, type=7\n";
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 32M " + shell_quote(img) + " && sfdisk -q " + shell_quote(img) +
                                     " < " + shell_quote(img + ".sfdisk")));
    auto r = testkit::run_command(cli() + " partitions " + shell_quote(img));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("Scheme: MBR\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Protective MBR: no\n"), std::string::npos) << r.output;
    // Nothing of GPT on an MBR drive: no header line, no GUID columns.
    EXPECT_EQ(r.output.find("Primary header valid"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("GUID"), std::string::npos) << r.output;
    // The extended container counts as a partition of its own, next to the primary and the logical
    // one.
    EXPECT_NE(r.output.find("3 partitions\n"), std::string::npos) << r.output;
    for (const char* row : {"Primary", "Extended", "Logical", "0x83", "0x05", "0x07"})
        EXPECT_NE(r.output.find(row), std::string::npos) << row << "\n" << r.output;
    // Each type byte with its name, as fdisk names it.
    for (const char* row : {"0x83 Linux                    -\n", "0x05 Extended                 -\n",
                            "0x07 HPFS/NTFS/exFAT          -\n"})
        EXPECT_NE(r.output.find(row), std::string::npos) << row << "\n" << r.output;
    const auto doc = run_json(cli() + " partitions " + shell_quote(img) + " --json");
    // The logical partition starts 2048 sectors into the container at 8192, which makes 10240. The
    // value is therefore counted from the start of the drive, not from the container.
    EXPECT_EQ(doc["partitions"][2]["first_lba"], 10240);
    EXPECT_EQ(doc["partitions"][0]["bootable"], true);
    EXPECT_EQ(doc["partitions"][0]["type_name"], "Linux");
    EXPECT_EQ(doc["partitions"][2]["type_name"], "HPFS/NTFS/exFAT");
}

TEST(PartitionsCommand, ExitCodes) {
    TempDir dir;
    // A source that cannot be opened exits with 1, while a command line without its source
    // argument exits with 2.
    auto r = testkit::run_command(cli() + " partitions " + shell_quote((dir / "missing.img").string()));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("cannot open source"), std::string::npos) << r.output;
    EXPECT_EQ(testkit::run_command(cli() + " partitions").exit_code, 2);

    // No table at all is a layout like any other.
    testkit::write_file_bytes(dir / "blank.img", std::vector<std::uint8_t>(64 * 512));
    // run_json expects exit code 0 by default, so this also checks that a drive without a table
    // counts as success.
    const auto doc = run_json(cli() + " partitions " + shell_quote((dir / "blank.img").string()) + " --json");
    EXPECT_EQ(doc["scheme"], "None");
    EXPECT_TRUE(doc["partitions"].empty());
}

TEST(PartitionsCommand, DriveFormattedWithoutATable) {
    TARNVIK_REQUIRE_TOOLS("mkfs.fat", "truncate");
    TempDir dir;
    const std::string img = (dir / "floppy.img").string();
    // Without --offset the volume starts at byte 0. Its boot sector ends in the same 55 AA
    // signature as an MBR, so the signature alone must not be taken for a partition table.
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 40M " + shell_quote(img) + " && mkfs.fat -F 32 -s 1 " +
                                     shell_quote(img) + " >/dev/null 2>&1"));
    const auto doc = run_json(cli() + " partitions " + shell_quote(img) + " --json");
    EXPECT_EQ(doc["scheme"], "None");
    EXPECT_TRUE(doc["partitions"].empty());
    EXPECT_EQ(doc["whole_source_filesystem"], "FAT32");
    auto r = testkit::run_command(cli() + " partitions " + shell_quote(img));
    EXPECT_NE(r.output.find("File system on the whole source: FAT32\n"), std::string::npos) << r.output;
    // There is nothing to choose: index 0 names no partition.
    r = testkit::run_command(cli() + " quick " + shell_quote(img) + " --partition 0");
    EXPECT_EQ(r.exit_code, 2) << r.output;
}

TEST(QuickPartition, ExtentsReadBackFromTheWholeImage) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.fat", "truncate", "mcopy", "mmd");
    TempDir dir;
    const auto image = dir / "gpt.img";
    ASSERT_TRUE(make_gpt_image(image));
    // mtools takes the start of a volume inside an image after @@, in bytes: 79872 * 512 =
    // 40894464, the third partition.
    const std::string at = shell_quote(image.string() + "@@" + std::to_string(79872ull * 512));
    std::map<std::string, std::vector<std::uint8_t>> files = {
        {"/ALPHA.BIN", testkit::pseudo_random_bytes(70000, 1)},
        {"/BETA.TXT", testkit::pseudo_random_bytes(300, 2)},
        {"/DOCS/GAMMA.DAT", testkit::pseudo_random_bytes(5000, 3)},
    };
    // The folder must exist before the loop copies GAMMA.DAT into it.
    ASSERT_TRUE(testkit::run_or_fail("MTOOLS_SKIP_CHECK=1 mmd -i " + at + " ::/DOCS"));
    for (const auto& [path, bytes] : files) {
        // The local copies drop their folder, so the file names in the map must differ even
        // between folders.
        const auto local = dir / std::filesystem::path(path).filename();
        testkit::write_file_bytes(local, bytes);
        ASSERT_TRUE(testkit::run_or_fail("MTOOLS_SKIP_CHECK=1 mcopy -i " + at + " " + shell_quote(local.string()) +
                                         " ::" + path));
    }
    // A file on the other FAT32 partition must not show up.
    testkit::write_file_bytes(dir / "OTHER.BIN", testkit::pseudo_random_bytes(100, 4));
    ASSERT_TRUE(testkit::run_or_fail("MTOOLS_SKIP_CHECK=1 mcopy -i " +
                                     shell_quote(image.string() + "@@" + std::to_string(2048 * 512)) + " " +
                                     shell_quote((dir / "OTHER.BIN").string()) + " ::/OTHER.BIN"));

    const auto doc = run_json(cli() + " quick " + shell_quote(image.string()) + " --partition 2 --json");
    EXPECT_EQ(doc["file_system"], "FAT32");
    const auto whole = testkit::read_file_bytes(image);
    // The loop skips entries it does not know, so this count is what notices a file missing from
    // the listing.
    std::size_t matched = 0;
    for (const auto& entry : doc["entries"]) {
        const std::string path = entry["path"];
        EXPECT_NE(path, "/OTHER.BIN");
        auto it = files.find(path);
        if (it == files.end() || entry["directory"] == true) continue;
        for (const auto& x : entry["extents"])
            EXPECT_GE(x["offset"].get<std::uint64_t>(), 79872u * 512) << path;  // drive offsets, inside the partition
        // The extents are applied to the bytes of the whole image, so offsets counted from the
        // start of the partition would give the wrong content.
        EXPECT_EQ(testkit::read_back(whole, testkit::scan_entry_from_json(entry)), it->second) << path;
        ++matched;
    }
    EXPECT_EQ(matched, files.size());
}

TEST(QuickPartition, FourKibibyteSectorDrive) {
    // 70000 sectors of 4096 bytes: enough clusters for mtools to take the volume as FAT32.
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.fat", "truncate", "mcopy");
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TempDir dir;
    const auto image = dir / "4k.img";
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 300M " + shell_quote(image.string())));
    std::string error;
    auto loop = testkit::LoopDevice::attach(image, error, 4096);
    ASSERT_TRUE(loop) << error;
    const std::string dev = shell_quote(loop->node());
    // Sectors are 4096 bytes here, so the partition starts at 256 * 4096 = 1 MiB, and 70000
    // sectors make the 280000 blocks of 1024 bytes passed to mkfs.fat. The doubled backslashes
    // leave the \n for the shell's printf to expand.
    ASSERT_TRUE(testkit::run_or_fail("printf 'label: gpt\\nstart=256, size=70000\\n' | sfdisk -q --no-reread " + dev +
                                     " >/dev/null 2>&1 && mkfs.fat -F 32 -s 1 -S 4096 --offset 256 " + dev +
                                     " 280000 >/dev/null 2>&1"));
    // mtools cannot size a loop device, so the file goes in through the image with the device
    // detached, and the scan reads the device attached afresh.
    loop->detach();
    const auto content = testkit::pseudo_random_bytes(20000, 5);
    testkit::write_file_bytes(dir / "R.BIN", content);
    ASSERT_TRUE(testkit::run_or_fail("MTOOLS_SKIP_CHECK=1 mcopy -i " +
                                     shell_quote(image.string() + "@@" + std::to_string(256 * 4096)) + " " +
                                     shell_quote((dir / "R.BIN").string()) + " ::/R.BIN"));
    loop = testkit::LoopDevice::attach(image, error, 4096);
    ASSERT_TRUE(loop) << error;

    const auto doc = run_json(cli() + " quick " + shell_quote(loop->node()) + " --partition 0 --json");
    EXPECT_EQ(doc["file_system"], "FAT32");
    // R.BIN is the only file on a fresh volume, and the check must stop the test before entry 0 is
    // used.
    ASSERT_EQ(doc["entries"].size(), 1u) << doc.dump();
    const auto& entry = doc["entries"][0];
    EXPECT_EQ(entry["path"], "/R.BIN");
    for (const auto& x : entry["extents"]) EXPECT_GE(x["offset"].get<std::uint64_t>(), 256u * 4096);
    // Read back through the device the scan read, in its 4096-byte sectors.
    auto device = os::open_raw_device(loop->node());
    // The source below takes over the device, so a failed open has to end the test here.
    ASSERT_TRUE(device);
    dal::RawDeviceBlockSource source(std::move(device));
    EXPECT_EQ(testkit::read_back(source, testkit::scan_entry_from_json(entry)), content);
}

TEST(QuickPartition, IndexThatNamesNoScannablePartition) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "truncate");
    TempDir dir;
    const std::string img = (dir / "mbr.img").string();
    // Index 0 is the primary partition, 1 the extended container and 2 the logical partition
    // inside it. None of them is formatted.
    std::ofstream(img + ".sfdisk") << "label: dos\nstart=2048, size=4096, type=c\nstart=8192, size=20480, type=f\n"
                                   << img << "5 : size=8192, type=c\n";
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 16M " + shell_quote(img) + " && sfdisk -q " + shell_quote(img) +
                                     " < " + shell_quote(img + ".sfdisk")));
    struct Case {
        const char* index;
        int exit_code;
        const char* message;
    };
    // An index that cannot be chosen exits with 2. A valid choice on which the scan then
    // recognises nothing exits with 1.
    const Case cases[] = {
        {"3", 2, "no partition with index 3"},
        {"1", 2, "extended container"},
        {"-1", 2, ""},                                                              // refused by the option check
        {"2", 1, "no FAT, NTFS or exFAT file system recognised on partition 2"},  // a logical one, unformatted
    };
    for (const auto& c : cases) {
        auto r = testkit::run_command(cli() + " quick " + shell_quote(img) + " --partition " + c.index);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.index << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.index << "\n" << r.output;
    }
    // With a missing image the failure to open the source decides the exit code, not the index.
    auto r = testkit::run_command(cli() + " quick " + shell_quote((dir / "missing.img").string()) + " --partition 0");
    EXPECT_EQ(r.exit_code, 1) << r.output;
}
