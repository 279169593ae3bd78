// One drive holding FAT32, NTFS and exFAT partitions, each made by its own mkfs tool: every
// partition is named by the parser that recognises it.
#include <gtest/gtest.h>

#include <fstream>

#include "dal/RawDeviceBlockSource.h"
#include "os/IRawDevice.h"
#include "partition/PartitionTable.h"
#include "scan/ParserSet.h"
#include "scan/VolumeLayout.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using namespace tarnvik::partition;
using testkit::shell_quote;
using testkit::TempDir;

namespace {

// mkntfs and mkfs.exfat format a whole file; the volume is then copied into its partition.
bool place_volume(const std::filesystem::path& image, const std::filesystem::path& volume, std::uint64_t start) {
    // The start counts 512-byte sectors, since bs sets the unit of seek. notrunc keeps the table
    // and the other volumes in the image. sparse seeks over all-zero blocks, so the copy is right
    // only while the target range still holds the zeros truncate gave it.
    return testkit::run_or_fail("dd if=" + shell_quote(volume.string()) + " of=" + shell_quote(image.string()) +
                                " bs=512 seek=" + std::to_string(start) + " conv=notrunc,sparse status=none");
}

// The starts are 512-byte sectors and must match the table already in the image. FAT32 is made in
// place: 34816 blocks of 1024 bytes fill its 69632 sectors, and one-sector clusters keep the count
// above the 65525 FAT32 needs. The 20M volumes are 40960 sectors each. The chain stops at the
// first tool that fails.
bool make_volumes(const TempDir& dir, const std::filesystem::path& image, std::uint64_t fat_start,
                  std::uint64_t ntfs_start, std::uint64_t exfat_start) {
    const auto ntfs = dir / "ntfs.vol";
    const auto exfat = dir / "exfat.vol";
    return testkit::run_or_fail("mkfs.fat -F 32 -s 1 --offset " + std::to_string(fat_start) + " " +
                                shell_quote(image.string()) + " 34816 >/dev/null 2>&1") &&
           testkit::run_or_fail("truncate -s 20M " + shell_quote(ntfs.string()) + " && mkntfs -F -Q -q -p " +
                                std::to_string(ntfs_start) + " -H 255 -S 63 " + shell_quote(ntfs.string()) +
                                " >/dev/null 2>&1") &&
           testkit::run_or_fail("truncate -s 20M " + shell_quote(exfat.string()) + " && mkfs.exfat " +
                                shell_quote(exfat.string()) + " >/dev/null") &&
           place_volume(image, ntfs, ntfs_start) && place_volume(image, exfat, exfat_start);
}

// Reading the table gives the entries and detect_filesystems then fills in their names. The result
// keeps table order, with an empty string where nothing was recognised.
std::vector<std::string> detected(const std::filesystem::path& image) {
    dal::RawDeviceBlockSource source(os::open_raw_device(image.string()));
    auto parsers = scan::create_default_parsers();
    auto layout = read_partition_table(source, scan::file_system_probe(parsers));
    detect_filesystems(layout, source, scan::file_system_probe(parsers));
    std::vector<std::string> names;
    for (const auto& e : layout.partitions) names.push_back(e.filesystem);
    return names;
}

}  // namespace

TEST(MixedFileSystems, GptPartitionsNamedByTheirParsers) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.fat", "mkntfs", "mkfs.exfat", "truncate", "dd");
    TempDir dir;
    const auto image = dir / "gpt.img";
    // The temporary stream closes at the end of the statement, so the script is complete before
    // sfdisk reads it. The fourth partition gets no volume and must come back unnamed.
    std::ofstream(image.string() + ".sfdisk") << "label: gpt\nstart=2048, size=69632\nstart=71680, size=40960\n"
                                                 "start=112640, size=40960\nstart=153600, size=8192\n";
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 90M " + shell_quote(image.string()) + " && sfdisk -q " +
                                     shell_quote(image.string()) + " < " + shell_quote(image.string() + ".sfdisk")));
    ASSERT_TRUE(make_volumes(dir, image, 2048, 71680, 112640));
    EXPECT_EQ(detected(image), (std::vector<std::string>{"FAT32", "NTFS", "exFAT", ""}));
}

TEST(MixedFileSystems, LogicalPartitionsNamedByTheirParsers) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.fat", "mkntfs", "mkfs.exfat", "truncate", "dd");
    TempDir dir;
    const auto image = dir / "mbr.img";
    const std::string img = image.string();
    // Type 7 marks both the exFAT and the NTFS partition, so only probing can tell them apart.
    // Logical partitions are numbered from 5, and the gap from 114688 to 116736 leaves room for
    // the second one's boot record.
    std::ofstream(img + ".sfdisk") << "label: dos\nstart=2048, size=40960, type=7\nstart=43008, size=180000, type=f\n"
                                   << img << "5 : start=45056, size=69632, type=c\n"
                                   << img << "6 : start=116736, size=40960, type=7\n";
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 120M " + shell_quote(img) + " && sfdisk -q " + shell_quote(img) +
                                     " < " + shell_quote(img + ".sfdisk")));
    ASSERT_TRUE(make_volumes(dir, image, 45056, 116736, 2048));
    // The extended container takes the empty second place, ahead of its logical partitions.
    EXPECT_EQ(detected(image), (std::vector<std::string>{"exFAT", "", "FAT32", "NTFS"}));
}
