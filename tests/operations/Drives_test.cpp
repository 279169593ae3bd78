// A disk image described as its card shows it: the file systems in it, with their labels and
// extents, read by the program's own parsers from volumes real formatters made.
#include <gtest/gtest.h>

#include "operations/Drives.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using testkit::shell_quote;
using testkit::TempDir;

namespace {

// Formats a fresh file of size_mib MiB with the command (the file's quoted path appended).
bool format(const std::filesystem::path& file, unsigned size_mib, const std::string& command) {
    return testkit::run_or_fail("truncate -s " + std::to_string(size_mib) + "M " + shell_quote(file.string()) + " && " +
                                command + " " + shell_quote(file.string()) + " >/dev/null 2>&1");
}

}  // namespace

// A table of a FAT32 primary, an empty primary, an extended partition holding an exFAT logical
// one and an NTFS primary gives three volumes in the order they lie on the image (not the
// table's), without paths. Looking changes nothing.
TEST(DescribeImage, VolumesAreTheFileSystemsOfItsPartitions) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.vfat", "mkfs.exfat", "mkntfs");
    TempDir dir;
    const auto image = dir / "disk.img";
    ASSERT_EQ(testkit::make_partitioned_image(image, 48,
                                              "label: dos\nstart=2048, size=16384, type=c\n"
                                              "start=18432, size=8192, type=83\n"
                                              "start=26624, size=22528, type=5\nstart=49152, size=40960, type=7\n"
                                              "start=28672, size=20480, type=7\n"),
              "");
    const auto place = [&](const std::filesystem::path& part, std::uint64_t sector) {
        return testkit::run_or_fail("dd if=" + shell_quote(part.string()) + " of=" + shell_quote(image.string()) +
                                    " bs=512 seek=" + std::to_string(sector) + " conv=notrunc status=none");
    };
    const auto fat = dir / "fat.img", exfat = dir / "exfat.img", ntfs = dir / "ntfs.img";
    ASSERT_TRUE(format(fat, 8, "mkfs.vfat -F 32 -n TVFAT") && place(fat, 2048));
    ASSERT_TRUE(format(exfat, 10, "mkfs.exfat -L TVEXFAT") && place(exfat, 28672));
    ASSERT_TRUE(format(ntfs, 20, "mkntfs -F -Q -L TVNTFS") && place(ntfs, 49152));
    const auto before = testkit::read_file_bytes(image);

    const auto record = operations::describe_drive(image.string());
    ASSERT_FALSE(record.unreadable);
    ASSERT_EQ(record.volumes.size(), 3u);
    struct Expected {
        const char* label;
        const char* file_system;
        std::uint64_t start, length;
    };
    const Expected expected[] = {{"TVFAT", "FAT32", 2048u * 512, 8u << 20},
                                 {"TVEXFAT", "exFAT", 28672u * 512, 10u << 20},
                                 {"TVNTFS", "NTFS", 49152u * 512, 20u << 20}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& v = record.volumes[i];
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(v.label, expected[i].label);
        EXPECT_EQ(v.file_system, expected[i].file_system);
        EXPECT_EQ(v.start_offset, expected[i].start);
        EXPECT_EQ(v.length, expected[i].length);
        EXPECT_EQ(v.volume_path, "");
        EXPECT_FALSE(v.drive_letter);
    }
    EXPECT_EQ(testkit::read_file_bytes(image), before);
}

// Without a table the image is one volume; its label as each formatter or relabelling tool left
// it: none, a changed one (the root directory's entry, which Windows shows), non-ASCII text.
TEST(DescribeImage, LabelsOfWholeImageFileSystems) {
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mlabel", "mkfs.exfat", "mkntfs");
    struct Case {
        const char* name;
        unsigned size_mib;
        std::string command;
        const char* relabel;  // mlabel's new label, or null
        // Where the boot sector's label is: set back to the old one after mlabel, as Windows
        // leaves it when it relabels (it changes only the root directory's entry).
        unsigned boot_label_at;
        const char* file_system;
        const char* label;
    };
    const Case cases[] = {
        {"FAT12 labelled", 2, "mkfs.vfat -F 12 -n CARD12", nullptr, 0, "FAT12", "CARD12"},
        {"FAT16 without a label", 16, "mkfs.vfat -F 16", nullptr, 0, "FAT16", ""},
        {"FAT16 relabelled", 16, "mkfs.vfat -F 16 -n OLDNAME", "NEW NAME", 0x2B, "FAT16", "NEW NAME"},
        {"FAT32 4 KiB sectors", 64, "mkfs.vfat -F 32 -S 4096 -n BIGSECT", nullptr, 0, "FAT32", "BIGSECT"},
        {"FAT32 relabelled", 40, "mkfs.vfat -F 32 -n OLDNAME", "SECOND", 0x47, "FAT32", "SECOND"},
        {"exFAT non-ASCII", 8, "mkfs.exfat -L 'Nordlys Ø'", nullptr, 0, "exFAT", "Nordlys Ø"},
        {"exFAT without a label", 8, "mkfs.exfat", nullptr, 0, "exFAT", ""},
        {"NTFS non-ASCII", 8, "mkntfs -F -Q -L 'Sjø 日本'", nullptr, 0, "NTFS", "Sjø 日本"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = dir / (std::string(c.name) + ".img");
        ASSERT_TRUE(format(image, c.size_mib, c.command));
        if (c.relabel) {
            ASSERT_TRUE(testkit::run_or_fail("mlabel -i " + shell_quote(image.string()) + " " +
                                             shell_quote(std::string("::") + c.relabel)));
            ASSERT_TRUE(testkit::run_or_fail("printf 'OLDNAME    ' | dd of=" + shell_quote(image.string()) +
                                             " bs=1 seek=" + std::to_string(c.boot_label_at) +
                                             " conv=notrunc status=none"));
        }
        const auto record = operations::describe_drive(image.string());
        ASSERT_EQ(record.volumes.size(), 1u);
        EXPECT_EQ(record.volumes[0].file_system, c.file_system);
        EXPECT_EQ(record.volumes[0].label, c.label);
        EXPECT_EQ(record.volumes[0].start_offset, 0u);
        EXPECT_EQ(record.volumes[0].length, std::uint64_t{c.size_mib} << 20);
    }
}
