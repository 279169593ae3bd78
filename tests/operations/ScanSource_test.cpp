// Opening a source whole or as one partition of an sfdisk-made drive: the window and its base
// offset, and a typed reason for every index that names nothing that can be scanned.
#include <gtest/gtest.h>

#include <fstream>

#include "operations/ScanSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using operations::ScanSourceError;
using testkit::shell_quote;

namespace {

// Two FAT32 partitions and an extended container holding one logical partition; TWO.BIN on
// the second.
bool make_drive(const std::filesystem::path& dir, const std::vector<std::uint8_t>& two) {
    const auto img = (dir / "drive.img").string();
    std::ofstream(dir / "layout.sfdisk") << "label: dos\nstart=2048, size=69632, type=c\n"
                                            "start=71680, size=69632, type=c\n"
                                            "start=141312, size=100000, type=5\n"
                                            "start=143360, size=90000, type=83\n";
    testkit::write_file_bytes(dir / "TWO.BIN", two);
    return testkit::run_or_fail(
        "truncate -s 120M " + shell_quote(img) + " && sfdisk -q " + shell_quote(img) + " < " +
        shell_quote((dir / "layout.sfdisk").string()) + " && mkfs.fat -F 32 -s 1 --offset 71680 " + shell_quote(img) +
        " 34816 >/dev/null 2>&1 && mcopy -i " + shell_quote(img) + "@@" + std::to_string(71680 * 512) + " " +
        shell_quote((dir / "TWO.BIN").string()) + " ::TWO.BIN");
}

}  // namespace

TEST(ScanSource, OpensOnePartitionAsAWindowOfTheDrive) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.fat", "mcopy", "truncate");
    testkit::TempDir dir;
    const auto two = testkit::pseudo_random_bytes(5000, 7);
    ASSERT_TRUE(make_drive(dir.path(), two));
    const auto img = (dir / "drive.img").string();

    auto opening = operations::open_scan_source(img, 1);
    ASSERT_EQ(opening.error, ScanSourceError::None);
    ASSERT_TRUE(opening.source);
    EXPECT_EQ(opening.source->base_offset, 71680u * 512);
    EXPECT_EQ(opening.source->scanned().geometry().size_bytes, 69632u * 512);

    // The same file, found on the partition, has partition offsets or drive offsets as asked.
    const auto local = operations::quick_scan(*opening.source, false);
    const auto drive = operations::quick_scan(*opening.source, true);
    ASSERT_EQ(local.file_system, "FAT32");
    ASSERT_EQ(local.entries.size(), 1u);
    ASSERT_EQ(drive.entries.size(), 1u);
    ASSERT_FALSE(local.entries[0].extents.empty());
    EXPECT_EQ(drive.entries[0].extents[0].offset, local.entries[0].extents[0].offset + 71680u * 512);
    const auto whole = testkit::read_file_bytes(img);
    const auto& x = drive.entries[0].extents[0];
    EXPECT_TRUE(std::equal(two.begin(), two.end(), whole.begin() + static_cast<std::ptrdiff_t>(x.offset)));

    // Without an index the whole drive is scanned, and nothing moves.
    opening = operations::open_scan_source(img, std::nullopt);
    ASSERT_TRUE(opening.source);
    EXPECT_FALSE(opening.source->partition);
    EXPECT_EQ(opening.source->base_offset, 0u);
}

TEST(ScanSource, EveryFailureHasItsReason) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.fat", "mcopy", "truncate");
    testkit::TempDir dir;
    ASSERT_TRUE(make_drive(dir.path(), {1, 2, 3}));
    const auto img = (dir / "drive.img").string();
    // A copy whose second entry has no sectors.
    auto bytes = testkit::read_file_bytes(img);
    std::fill_n(bytes.begin() + 446 + 16 + 12, 4, std::uint8_t{0});
    testkit::write_file_bytes(dir / "empty.img", bytes);

    struct Case {
        std::string path;
        std::optional<int> index;
        ScanSourceError error;
        std::size_t partition_count;
    };
    const Case cases[] = {
        {(dir / "missing.img").string(), std::nullopt, ScanSourceError::CannotOpen, 0},
        {img, 9, ScanSourceError::NoSuchPartition, 4},
        {img, -1, ScanSourceError::NoSuchPartition, 4},
        {img, 2, ScanSourceError::ExtendedContainer, 0},
        {(dir / "empty.img").string(), 1, ScanSourceError::NoReadableSectors, 0},
    };
    for (const auto& c : cases) {
        const auto opening = operations::open_scan_source(c.path, c.index);
        EXPECT_EQ(opening.error, c.error) << c.path << " " << c.index.value_or(-99);
        EXPECT_FALSE(opening.source);
        EXPECT_EQ(opening.partition_count, c.partition_count) << c.path;
    }
}
