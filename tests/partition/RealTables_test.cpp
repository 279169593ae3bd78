// Partition tables written by sfdisk and partitions formatted by mkfs.fat, read back and
// compared with what sfdisk itself reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "dal/RawDeviceBlockSource.h"
#include "os/IRawDevice.h"
#include "partition/PartitionTable.h"
#include "scan/ParserSet.h"
#include "scan/VolumeLayout.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using namespace tarnvik::partition;
using testkit::shell_quote;
using testkit::TempDir;

namespace {

// FAT32 volumes of 34 MiB: with one sector per cluster they hold the 65525 clusters that
// other tools (mtools, The Sleuth Kit) insist on for FAT32.
constexpr std::uint64_t kFatSectors = 69632;

// Creates a sparse file of mib MiB and feeds the script to sfdisk on its standard input. The "&&"
// keeps sfdisk from running when truncate fails. The script is stored beside the image, so callers
// keep both in a TempDir.
bool make_image(const std::filesystem::path& image, std::uint64_t mib, const std::string& script) {
    const auto script_file = image.string() + ".sfdisk";
    // The stream is a temporary that is destroyed, and so flushed and closed, at the end of this
    // statement. A named stream still open at the next line could leave the shell reading an
    // incomplete script.
    std::ofstream(script_file) << script;
    return testkit::run_or_fail("truncate -s " + std::to_string(mib) + "M " + shell_quote(image.string()) +
                                " && sfdisk -q " + shell_quote(image.string()) + " < " + shell_quote(script_file));
}

// Formats one partition inside the image without touching the table around it. The length is
// converted to the KiB mkfs.fat expects: 69632 sectors of 512 bytes give 34816 KiB, which is 34
// MiB. start_sector must be counted in units of sector_size, the same value that goes to -S.
bool format_fat32(const std::filesystem::path& image, std::uint64_t start_sector, std::uint64_t sectors,
                  std::uint32_t sector_size = 512) {
    // mkfs.fat counts its length in KiB and its offset in sectors of -S.
    return testkit::run_or_fail("mkfs.fat -F 32 -s 1 -S " + std::to_string(sector_size) + " --offset " +
                                std::to_string(start_sector) + " " + shell_quote(image.string()) + " " +
                                std::to_string(sectors * sector_size / 1024) + " >/dev/null 2>&1");
}

// Gets the reference values by running sfdisk on the finished table, so the tests compare against
// an independent reader and not against their own scripts. Takes an unquoted path, since it does
// the quoting itself.
nlohmann::json sfdisk_partitions(const std::string& device) {
    auto r = testkit::run_command("sfdisk --json " + shell_quote(device) + " 2>/dev/null");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Parsing with exceptions turned off gives a discarded value on bad output. It is turned into
    // an empty array, so the callers' size checks fail instead of an exception ending the test.
    auto doc = nlohmann::json::parse(r.output, nullptr, false);
    if (doc.is_discarded()) return nlohmann::json::array();
    return doc["partitiontable"]["partitions"];
}

// Works in two passes over one source: the first finds the partitions, the second fills in the
// file system of each. The tests compare both results, so both passes are needed here. A device
// that cannot be opened records a failure and yields a default layout; the ASSERT macros cannot be
// used in a function that returns a value.
PartitionLayout read_image(const std::filesystem::path& image) {
    auto device = os::open_raw_device(image.string());
    EXPECT_TRUE(device);
    if (!device) return {};
    dal::RawDeviceBlockSource source(std::move(device));
    auto parsers = scan::create_default_parsers();
    auto layout = read_partition_table(source, scan::file_system_probe(parsers));
    detect_filesystems(layout, source, scan::file_system_probe(parsers));
    return layout;
}

// Turns the type that sfdisk prints for a dos label, hexadecimal text without a prefix, into the
// byte of the table: "83" becomes 0x83. Not for GPT entries, whose type is a GUID string.
std::uint8_t hex_type(const nlohmann::json& p) {
    return static_cast<std::uint8_t>(std::stoul(p["type"].get<std::string>(), nullptr, 16));
}

}  // namespace

TEST(RealTables, MbrPrimaryPartitions) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.fat", "truncate");
    TempDir dir;
    const auto image = dir / "mbr.img";
    // The partitions follow each other without gaps: 2048 + 69632 = 71680, and 71680 + 4096 =
    // 75776. The last one ends at sector 145408, which is 71 MiB, well inside the 110 MiB image.
    // The offsets given to format_fat32 below must match these starts.
    ASSERT_TRUE(make_image(image, 110,
                           "label: dos\n"
                           "start=2048, size=69632, type=c, bootable\n"
                           "start=71680, size=4096, type=83\n"
                           "start=75776, size=69632, type=7\n"));
    ASSERT_TRUE(format_fat32(image, 2048, kFatSectors));
    ASSERT_TRUE(format_fat32(image, 75776, kFatSectors));

    const auto layout = read_image(image);
    const auto expected = sfdisk_partitions(image.string());
    EXPECT_EQ(layout.scheme, PartitionScheme::Mbr);
    // Stops the test on a mismatch, because the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(layout.partitions.size(), expected.size());
    const char* filesystems[] = {"FAT32", "", "FAT32"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& e = layout.partitions[i];
        EXPECT_EQ(e.index, i);
        EXPECT_EQ(e.kind, PartitionKind::Primary);
        EXPECT_EQ(e.first_lba, expected[i]["start"].get<std::uint64_t>());
        EXPECT_EQ(e.sector_count, expected[i]["size"].get<std::uint64_t>());
        EXPECT_EQ(e.mbr_type, hex_type(expected[i]));
        // An entry without the "bootable" key counts as not bootable, hence the default.
        EXPECT_EQ(e.bootable, expected[i].value("bootable", false));
        // The third partition has type 7 but holds a FAT32 volume, and FAT32 is expected: the file
        // system has to come from the contents, not from the type byte. The second one was never
        // formatted, so its name stays empty.
        EXPECT_EQ(e.filesystem, filesystems[i]) << i;
    }
}

TEST(RealTables, ExtendedPartitionWithLogicalOnes) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.fat", "truncate");
    TempDir dir;
    const auto image = dir / "ext.img";
    const std::string dev = image.string();
    // Logical partitions are numbered from 5, so the script names them by device path plus number.
    // No start is given for them; sfdisk places them inside the extended partition and leaves room
    // for their own table sectors.
    ASSERT_TRUE(make_image(image, 160,
                           "label: dos\n"
                           "start=2048, size=4096, type=83\n"
                           "start=8192, size=260000, type=5\n" +
                               dev + "5 : size=69632, type=c\n" + dev + "6 : size=8192, type=83\n" + dev +
                               "7 : size=69632, type=b\n"));
    // Read before formatting, because only sfdisk knows where it put the logical partitions. The
    // positions are those of the list, not partition numbers: numbers 1, 2, 5, 6 and 7 sit at 0 to
    // 4, so [2] and [4] are partitions 5 and 7.
    const auto expected = sfdisk_partitions(dev);
    ASSERT_EQ(expected.size(), 5u);
    ASSERT_TRUE(format_fat32(image, expected[2]["start"].get<std::uint64_t>(), kFatSectors));
    ASSERT_TRUE(format_fat32(image, expected[4]["start"].get<std::uint64_t>(), kFatSectors));

    const auto layout = read_image(image);
    EXPECT_EQ(layout.scheme, PartitionScheme::Mbr);
    ASSERT_EQ(layout.partitions.size(), 5u);
    const PartitionKind kinds[] = {PartitionKind::Primary, PartitionKind::Extended, PartitionKind::Logical,
                                   PartitionKind::Logical, PartitionKind::Logical};
    const char* filesystems[] = {"", "", "FAT32", "", "FAT32"};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& e = layout.partitions[i];
        // The index is the position in the list, without a gap for the unused primary slots:
        // partition 5 has index 2. The extended partition takes a place of its own.
        EXPECT_EQ(e.index, i);
        EXPECT_EQ(e.kind, kinds[i]) << i;
        EXPECT_EQ(e.first_lba, expected[i]["start"].get<std::uint64_t>()) << i;
        EXPECT_EQ(e.sector_count, expected[i]["size"].get<std::uint64_t>()) << i;
        EXPECT_EQ(e.mbr_type, hex_type(expected[i])) << i;
        EXPECT_EQ(e.filesystem, filesystems[i]) << i;
    }
}

namespace {

// The second name is split into two literals because a hexadecimal escape takes in every hex digit
// that follows, and the "e" after it would become part of the escape. The image needs free space
// behind the last partition, which ends at sector 149504 (73 MiB of 80), for the backup table.
const char* kGptScript =
    "label: gpt\n"
    "start=2048, size=69632, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name=\"EFI system\"\n"
    "start=71680, size=8192, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name=\"Donn\xc3\xa9"
    "es\", "
    "attrs=\"LegacyBIOSBootable\"\n"
    // sfdisk writes names of the Basic Multilingual Plane only (it leaves others empty).
    "start=79872, size=69632, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, "
    "name=\"Data \xe6\x97\xa5\xe6\x9c\xac \xd0\x96\"\n";

// Shared by the intact and the damaged GPT tests, so a table read from the backup must give
// exactly the same entries. A failed size check leaves only this helper; the calling test goes on.
void expect_sfdisk_gpt(const PartitionLayout& layout, const nlohmann::json& expected) {
    ASSERT_EQ(layout.partitions.size(), expected.size());
    const char* names[] = {"EFI system",
                           "Donn\xc3\xa9"
                           "es",
                           "Data \xe6\x97\xa5\xe6\x9c\xac \xd0\x96"};
    const char* filesystems[] = {"FAT32", "", "FAT32"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& e = layout.partitions[i];
        EXPECT_EQ(e.kind, PartitionKind::Gpt);
        EXPECT_EQ(e.first_lba, expected[i]["start"].get<std::uint64_t>()) << i;
        EXPECT_EQ(e.sector_count, expected[i]["size"].get<std::uint64_t>()) << i;
        EXPECT_EQ(e.type_guid, expected[i]["type"].get<std::string>()) << i;
        EXPECT_EQ(e.unique_guid, expected[i]["uuid"].get<std::string>()) << i;
        // The name is compared with the literal and, on the next line, with sfdisk's report, which
        // also shows that sfdisk stored the name the script asked for.
        EXPECT_EQ(e.name, names[i]) << i;
        EXPECT_EQ(e.name, expected[i].value("name", "")) << i;
        EXPECT_EQ(e.bootable, expected[i].value("attrs", "") == "LegacyBIOSBootable") << i;
        EXPECT_EQ(e.mbr_type, 0);
        EXPECT_EQ(e.filesystem, filesystems[i]) << i;
    }
}

}  // namespace

TEST(RealTables, GptWithNamedPartitions) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.fat", "truncate");
    TempDir dir;
    const auto image = dir / "gpt.img";
    ASSERT_TRUE(make_image(image, 80, kGptScript));
    ASSERT_TRUE(format_fat32(image, 2048, kFatSectors));
    ASSERT_TRUE(format_fat32(image, 79872, kFatSectors));
    const auto layout = read_image(image);
    EXPECT_EQ(layout.scheme, PartitionScheme::Gpt);
    EXPECT_TRUE(layout.protective_mbr);
    EXPECT_TRUE(layout.primary_header_valid);
    expect_sfdisk_gpt(layout, sfdisk_partitions(image.string()));
}

TEST(RealTables, GptPrimaryDestroyedBackupIntact) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.fat", "truncate", "dd");
    TempDir dir;
    const auto image = dir / "gpt.img";
    ASSERT_TRUE(make_image(image, 80, kGptScript));
    ASSERT_TRUE(format_fat32(image, 2048, kFatSectors));
    ASSERT_TRUE(format_fat32(image, 79872, kFatSectors));
    // Taken while the table is still intact, so the reference does not depend on how sfdisk treats
    // a damaged one.
    const auto expected = sfdisk_partitions(image.string());

    // One flipped byte in the primary header breaks its CRC; zeroing the primary array as well
    // proves the entries come from the backup's own array.
    auto bytes = testkit::read_file_bytes(image);
    // The primary header starts at byte 512, in sector 1. Byte 48 lies behind its signature, so
    // the header still looks like a GPT header and only the checksum disagrees. XOR with 0xFF
    // changes the byte whatever its value.
    bytes[512 + 48] ^= 0xFF;
    testkit::write_file_bytes(image, bytes);
    auto layout = read_image(image);
    EXPECT_EQ(layout.scheme, PartitionScheme::Gpt);
    EXPECT_FALSE(layout.primary_header_valid);
    expect_sfdisk_gpt(layout, expected);

    // Clears sectors 1 to 33: the header and the 32 sectors of its entry array. Without
    // conv=notrunc dd would cut the image off after sector 33, and the backup at the end would be
    // lost with the partitions.
    ASSERT_TRUE(testkit::run_or_fail("dd if=/dev/zero of=" + shell_quote(image.string()) +
                                     " bs=512 seek=1 count=33 conv=notrunc status=none"));
    layout = read_image(image);
    EXPECT_FALSE(layout.primary_header_valid);
    expect_sfdisk_gpt(layout, expected);
}

TEST(RealTables, GptOnFourKibibyteSectors) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.fat", "truncate");
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TempDir dir;
    const auto image = dir / "4k.img";
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 32M " + shell_quote(image.string())));
    // sfdisk takes the sector size from the device, so the table is written through a loop
    // device with 4096-byte logical sectors, and read back through the same device.
    std::string error;
    // Declared after the TempDir and so destroyed before it, which keeps the image file in place
    // for as long as the loop object exists.
    auto loop = testkit::LoopDevice::attach(image, error, 4096);
    ASSERT_TRUE(loop) << error;
    // Already quoted for the shell commands below. sfdisk_partitions and open_raw_device get the
    // plain node instead.
    const std::string dev = shell_quote(loop->node());
    // All numbers count 4096-byte sectors: the partition starts at 256 * 4096 = 1 MiB and is 4096
    // * 4096 bytes = 16 MiB long, the 16384 KiB given to mkfs.fat. The doubled backslashes leave
    // the line breaks for the shell's printf to expand.
    ASSERT_TRUE(testkit::run_or_fail(
        "printf 'label: gpt\\nstart=256, size=4096, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, "
        "name=\"Big sectors\"\\n' | sfdisk -q --no-reread " +
        dev + " >/dev/null 2>&1 && sfdisk --json " + dev + " >/dev/null && mkfs.fat -F 32 -s 1 -S 4096 --offset 256 " +
        dev + " 16384 >/dev/null 2>&1"));
    const auto expected = sfdisk_partitions(loop->node());
    ASSERT_EQ(expected.size(), 1u);

    auto device = os::open_raw_device(loop->node());
    ASSERT_TRUE(device);
    dal::RawDeviceBlockSource source(std::move(device));
    // Everything below depends on this size: sector 256 is at 1 MiB here, but would be at 128 KiB
    // with 512-byte sectors.
    ASSERT_EQ(source.geometry().logical_sector_size, 4096u);
    auto parsers = scan::create_default_parsers();
    auto layout = read_partition_table(source, scan::file_system_probe(parsers));
    detect_filesystems(layout, source, scan::file_system_probe(parsers));
    EXPECT_EQ(layout.scheme, PartitionScheme::Gpt);
    EXPECT_TRUE(layout.primary_header_valid);
    ASSERT_EQ(layout.partitions.size(), 1u);
    EXPECT_EQ(layout.partitions[0].first_lba, expected[0]["start"].get<std::uint64_t>());
    EXPECT_EQ(layout.partitions[0].sector_count, expected[0]["size"].get<std::uint64_t>());
    EXPECT_EQ(layout.partitions[0].name, "Big sectors");
    // With one sector per cluster this volume has fewer than 4096 clusters, far below 65525, and
    // must still be recognised as FAT32.
    EXPECT_EQ(layout.partitions[0].filesystem, "FAT32");
}

// A FAT boot sector ends with the same signature as an MBR, so the signature alone cannot tell
// them apart. A volume that fills the whole device must give no scheme and no partitions, not
// entries made up from boot sector bytes.
TEST(RealTables, WholeDeviceFat32IsNoTable) {
    TARNVIK_REQUIRE_TOOLS("mkfs.fat", "truncate");
    TempDir dir;
    const auto image = dir / "floppy.img";
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 40M " + shell_quote(image.string()) + " && mkfs.fat -F 32 -s 1 " +
                                     shell_quote(image.string()) + " >/dev/null 2>&1"));
    const auto layout = read_image(image);
    EXPECT_EQ(layout.scheme, PartitionScheme::None);
    EXPECT_TRUE(layout.partitions.empty());
}
