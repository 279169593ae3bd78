// Volumes made by mkfs.fat, mkntfs and mkfs.exfat whose boot sector is gone: the parser set reads
// each through its copy (FAT32's sector 6, exFAT's backup boot region at 12, NTFS's last sector)
// and says which; a copy that fails its own checks is not used, and a partition table is never
// read through one.
#include <gtest/gtest.h>

#include <algorithm>

#include "partition/PartitionTable.h"
#include "scan/ParserSet.h"
#include "scan/VolumeLayout.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using testkit::shell_quote;

namespace {

std::vector<std::uint8_t> made_by(const testkit::TempDir& dir, const std::string& tool) {
    const auto path = dir / (tool + ".vol");
    const std::string options = tool == "mkfs.fat" ? "-F 32 -s 1" : tool == "mkntfs" ? "-F -Q -q" : "";
    if (!testkit::run_or_fail("truncate -s 40M " + shell_quote(path.string()) + " && " + tool + " " + options + " " +
                              shell_quote(path.string()) + " >/dev/null 2>&1"))
        return {};
    return testkit::read_file_bytes(path);
}

void zero(std::vector<std::uint8_t>& v, std::size_t at, std::size_t n) {
    std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(at), n, std::uint8_t{0});
}

}  // namespace

TEST(BootSectorCopy, DamagedBootSectorsAreReadFromTheirCopies) {
    TARNVIK_REQUIRE_TOOLS("truncate", "mkfs.fat", "mkntfs", "mkfs.exfat");
    testkit::TempDir dir;
    const auto fat = made_by(dir, "mkfs.fat"), ntfs = made_by(dir, "mkntfs"), exfat = made_by(dir, "mkfs.exfat");
    ASSERT_FALSE(fat.empty() || ntfs.empty() || exfat.empty());
    const std::uint64_t last = ntfs.size() / 512 - 1;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> volume;
        std::string file_system;  // "" when nothing may be recognised
        std::uint64_t sector;
    };
    std::vector<Case> cases;
    const auto damaged = [](std::vector<std::uint8_t> v, std::size_t bytes) {
        zero(v, 0, bytes);
        return v;
    };
    cases.push_back({"FAT32", damaged(fat, 512), "FAT32", 6});
    cases.push_back({"NTFS", damaged(ntfs, 512), "NTFS", last});
    cases.push_back({"exFAT, its whole boot region gone", damaged(exfat, 12 * 512), "exFAT", 12});
    auto fat_elsewhere = damaged(fat, 512);
    fat_elsewhere[6 * 512 + 0x32] = 7;  // the copy names another sector as the copy
    cases.push_back({"FAT32 whose copy names another sector", fat_elsewhere, "", 0});
    auto exfat_bad = damaged(exfat, 512);
    exfat_bad[12 * 512 + 0x100] ^= 1;  // inside the backup region, not in its checksum
    cases.push_back({"exFAT whose backup region fails its checksum", exfat_bad, "", 0});
    auto ntfs_short = damaged(ntfs, 512);
    ntfs_short.resize(ntfs_short.size() - 512);  // the copy is no longer the last sector
    cases.push_back({"NTFS cut before its last sector", ntfs_short, "", 0});

    const auto parsers = scan::create_default_parsers();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::MemoryBlockSource source(c.volume);
        EXPECT_EQ(scan::detect_file_system(parsers, source), c.file_system);
        const auto results = scan::parse_file_system(parsers, source);
        EXPECT_EQ(results.file_system, c.file_system);
        if (c.file_system.empty()) {
            EXPECT_TRUE(results.boot_sector_backups.empty());
            continue;
        }
        EXPECT_EQ(results.outcome, scan::ScanOutcome::Parsed);
        ASSERT_EQ(results.boot_sector_backups.size(), 1u);
        EXPECT_EQ(results.boot_sector_backups[0].sector, c.sector);
    }

    // A partition table at sector 0 is a table, whatever copies lie behind it: a FAT32 volume's
    // first sectors with an MBR written over its boot sector.
    auto table = fat;
    zero(table, 0, 512);
    table[446 + 4] = 0x0C;
    table[446 + 8] = 0x00;
    table[446 + 9] = 0x08;  // first LBA 2048
    table[446 + 12] = 0x00;
    table[446 + 13] = 0x10;  // 4096 sectors
    table[510] = 0x55;
    table[511] = 0xAA;
    testkit::MemoryBlockSource disk(table);
    const auto layout = scan::read_volume_layout(disk, parsers);
    EXPECT_EQ(layout.scheme, partition::PartitionScheme::Mbr);
    EXPECT_EQ(layout.partitions.size(), 1u);
}
