// The lost-volume search on images made by the real tools (mkfs.fat, mkntfs, mkfs.exfat, sfdisk)
// and damaged byte by byte: volumes back to back and at odd starts, boot sectors whose copies
// disagree or stand alone, a GPT behind a wiped protective MBR, an MBR's lost extended chain, an
// NTFS volume found by its file table alone; and the sfdisk script that gives each table back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dal/RawDeviceBlockSource.h"
#include "lost/SfdiskScript.h"
#include "operations/LostVolumeSearch.h"
#include "os/IRawDevice.h"
#include "scan/ParserSet.h"
#include "scan/VolumeLayout.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using testkit::shell_quote;
using testkit::TempDir;
namespace fs = std::filesystem;

namespace {

std::string q(const fs::path& p) { return shell_quote(p.string()); }

bool blank(const fs::path& image, unsigned mib) {
    return testkit::run_or_fail("truncate -s " + std::to_string(mib) + "M " + q(image));
}

// A volume of the kind ("fat32", "ntfs", "exfat") and size made in a file of its own by its tool,
// then copied into image at start_sector.
// options go to the tool before the rest.
bool place(const TempDir& dir, const fs::path& image, const std::string& kind, std::uint64_t start_sector, unsigned mib,
           const std::string& options = {}) {
    const auto vol = dir / ("vol-" + std::to_string(start_sector));
    std::string make = "truncate -s " + std::to_string(mib) + "M " + q(vol) + " && ";
    if (kind == "fat32") make += "mkfs.fat -F 32 -s 1 -n FAT" + std::to_string(start_sector % 1000) + " " + q(vol);
    else if (kind == "ntfs")
        make += "mkntfs -F -Q -q " + options + " -L Ntfs" + std::to_string(start_sector % 1000) + " " + q(vol);
    else make += "mkfs.exfat -n Ex" + std::to_string(start_sector % 1000) + " " + q(vol);
    return testkit::run_or_fail(make + " >/dev/null 2>&1 && dd if=" + q(vol) + " of=" + q(image) +
                                " bs=512 seek=" + std::to_string(start_sector) + " conv=notrunc,sparse status=none");
}

void patch(const fs::path& image, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Searched {
    partition::PartitionLayout table;
    operations::LostVolumeListing found;
};

Searched search(const fs::path& image) {
    dal::RawDeviceBlockSource source(os::open_raw_device(image.string()));
    const auto parsers = scan::create_default_parsers();
    Searched s;
    s.table = scan::read_volume_layout(source, parsers);
    s.found = operations::search_lost_volumes(source, s.table, {});
    return s;
}

const lost::FoundVolume* at(const Searched& s, std::uint64_t start, const std::string& fs) {
    for (const auto& v : s.found.volumes)
        if (v.start == start && v.file_system == fs) return &v;
    return nullptr;
}

#define REQUIRE_MKFS() TARNVIK_REQUIRE_TOOLS("truncate", "dd", "mkfs.fat", "mkntfs", "mkfs.exfat", "sfdisk")

}  // namespace

// Two volumes of one kind back to back, and volumes at starts no tool would choose, are each
// found where they start, by their own boot sectors, with their lengths and labels.
TEST(VolumeSearch, VolumesBackToBackAndAtOddStarts) {
    REQUIRE_MKFS();
    TempDir dir;
    const auto img = dir / "disk.img";
    ASSERT_TRUE(blank(img, 200));
    // FAT32 at 1 MiB and right after it; NTFS and exFAT at odd sectors.
    struct Placed {
        const char* kind;
        const char* file_system;
        std::uint64_t start;
        unsigned mib;
    };
    const Placed placed[] = {{"fat32", "FAT32", 2048, 40},
                             {"fat32", "FAT32", 2048 + 40 * 2048, 40},
                             {"ntfs", "NTFS", 165'001, 20},
                             {"exfat", "exFAT", 210'007, 20},
                             {"exfat", "exFAT", 210'007 + 20 * 2048, 20}};
    for (const auto& p : placed) ASSERT_TRUE(place(dir, img, p.kind, p.start, p.mib));
    const auto s = search(img);
    ASSERT_EQ(s.found.volumes.size(), std::size(placed));
    for (const auto& p : placed) {
        const auto* v = at(s, p.start * 512, p.file_system);
        ASSERT_TRUE(v) << p.kind << " at " << p.start;
        EXPECT_EQ(v->found_by, lost::FoundBy::BootSector);
        EXPECT_EQ(v->length, std::uint64_t{p.mib} << 20);
        EXPECT_TRUE(v->backup_found && v->backup_matches);
        EXPECT_FALSE(v->table_index || v->whole_source || v->nested);
        EXPECT_NE(v->label.find(std::to_string(p.start % 1000)), std::string::npos) << v->label;
    }
}

// A boot sector whose copy disagrees: a field changed that leaves the volume where it was keeps
// the boot sector, with the copy named as differing; a field that moves the file table makes
// the copy the one the volume is read from.
TEST(VolumeSearch, BootSectorsWhoseCopyDisagrees) {
    REQUIRE_MKFS();
    struct Case {
        const char* kind;
        const char* file_system;
        std::size_t field;  // in the boot sector
        std::vector<std::uint8_t> bytes;
        lost::FoundBy found_by;
    };
    const Case cases[] = {
        // The volume serial: nothing moves.
        {"fat32", "FAT32", 0x43, {0x12, 0x34}, lost::FoundBy::BootSector},
        {"ntfs", "NTFS", 0x48, {0x12, 0x34}, lost::FoundBy::BootSector},
        // Reserved sectors, the file table's cluster, the FAT offset: the table is not there.
        {"fat32", "FAT32", 0x0E, {0x07, 0x00}, lost::FoundBy::BackupBootSector},
        {"ntfs", "NTFS", 0x30, {0x99, 0x01}, lost::FoundBy::BackupBootSector},
        {"exfat", "exFAT", 0x50, {0x99, 0x01}, lost::FoundBy::BackupBootSector},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " field " + std::to_string(c.field));
        TempDir dir;
        const auto img = dir / "disk.img";
        ASSERT_TRUE(blank(img, 64));
        ASSERT_TRUE(place(dir, img, c.kind, 4096, 40));
        patch(img, 4096 * 512 + c.field, c.bytes);
        const auto s = search(img);
        const auto* v = at(s, 4096 * 512, c.file_system);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->found_by, c.found_by);
        EXPECT_TRUE(v->backup_found);
        EXPECT_FALSE(v->backup_matches);
        EXPECT_EQ(v->boot_sector_damaged, c.found_by == lost::FoundBy::BackupBootSector);
        EXPECT_EQ(s.found.volumes.size(), 1u);
    }
}

// A copy is only taken when it holds: an exFAT boot region whose checksum fails is no volume,
// and neither is a copy whose file table is gone.
TEST(VolumeSearch, CopiesThatDoNotHoldAreNotVolumes) {
    REQUIRE_MKFS();
    TempDir dir;
    const auto img = dir / "disk.img";
    ASSERT_TRUE(blank(img, 100));
    ASSERT_TRUE(place(dir, img, "exfat", 2048, 20));
    ASSERT_TRUE(place(dir, img, "fat32", 2048 + 20 * 2048, 40));
    // exFAT: its boot sector zeroed, one byte of its backup region changed.
    patch(img, 2048 * 512, std::vector<std::uint8_t>(512, 0));
    patch(img, (2048 + 12) * 512 + 0x78, {0x5A});
    // FAT32: its boot sector zeroed and its first FAT sector too.
    const std::uint64_t fat = (2048 + 20 * 2048) * 512ull;
    patch(img, fat, std::vector<std::uint8_t>(512, 0));
    patch(img, fat + 32 * 512, std::vector<std::uint8_t>(512, 0));
    const auto s = search(img);
    EXPECT_TRUE(s.found.volumes.empty()) << s.found.volumes.size();
}

// A GPT whose protective MBR and primary header are gone: the backup header at the disk's end
// gives the entries, and the script writes the same table back.
TEST(VolumeSearch, GptBehindAWipedProtectiveMbr) {
    REQUIRE_MKFS();
    TempDir dir;
    const auto img = dir / "disk.img";
    ASSERT_TRUE(blank(img, 100));
    std::ofstream(dir / "gpt.sfdisk")
        << "label: gpt\nstart=2048, size=81920, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, "
           "name=\"Photos\"\nstart=83968, size=40960, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n";
    ASSERT_TRUE(testkit::run_or_fail("sfdisk -q " + q(img) + " < " + q(dir / "gpt.sfdisk")));
    ASSERT_TRUE(place(dir, img, "fat32", 2048, 40));
    ASSERT_TRUE(place(dir, img, "ntfs", 83968, 20));
    const auto before = testkit::run_command("sfdisk -d " + q(img) + " | grep start= | sed 's/^[^:]*: *//'");
    patch(img, 0, std::vector<std::uint8_t>(1024, 0));
    const auto s = search(img);
    EXPECT_TRUE(s.table.partitions.empty());
    const auto* photos = at(s, 2048 * 512, "FAT32");
    ASSERT_TRUE(photos);
    EXPECT_EQ(photos->entry_name, "Photos");
    EXPECT_EQ(photos->type_guid, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
    ASSERT_TRUE(at(s, 83968 * 512, "NTFS"));

    std::ofstream(dir / "found.sfdisk") << lost::sfdisk_script(s.found.volumes, 512, fs::file_size(img));
    ASSERT_TRUE(testkit::run_or_fail("sfdisk -q " + q(img) + " < " + q(dir / "found.sfdisk")));
    const auto after = testkit::run_command("sfdisk -d " + q(img) + " | grep start= | sed 's/^[^:]*: *//'");
    EXPECT_EQ(after.output, before.output);
}

// An MBR with logical partitions, sector 0 wiped: the extended boot records still name each
// logical partition, and the script puts them back in an extended container.
TEST(VolumeSearch, LogicalPartitionsOfALostExtendedChain) {
    REQUIRE_MKFS();
    TempDir dir;
    const auto img = dir / "disk.img";
    ASSERT_TRUE(blank(img, 120));
    const std::string i = img.string();
    std::ofstream(dir / "mbr.sfdisk")
        << "label: dos\nstart=2048, size=40960, type=7\nstart=43008, size=200000, type=f\n"
        << i << "5 : start=45056, size=81920, type=c\n"
        << i << "6 : start=129024, size=40960, type=7\n";
    ASSERT_TRUE(testkit::run_or_fail("sfdisk -q " + q(img) + " < " + q(dir / "mbr.sfdisk")));
    ASSERT_TRUE(place(dir, img, "exfat", 2048, 20));
    ASSERT_TRUE(place(dir, img, "fat32", 45056, 40));
    ASSERT_TRUE(place(dir, img, "ntfs", 129024, 20));
    patch(img, 0, std::vector<std::uint8_t>(512, 0));
    const auto s = search(img);
    ASSERT_EQ(s.found.volumes.size(), 3u);
    const auto* fat = at(s, 45056 * 512, "FAT32");
    const auto* ntfs = at(s, 129024 * 512, "NTFS");
    ASSERT_TRUE(fat && ntfs);
    EXPECT_TRUE(fat->logical && ntfs->logical);
    EXPECT_EQ(fat->mbr_type, 0x0C);
    EXPECT_FALSE(at(s, 2048 * 512, "exFAT")->logical);

    std::ofstream(dir / "found.sfdisk") << lost::sfdisk_script(s.found.volumes, 512, fs::file_size(img));
    ASSERT_TRUE(testkit::run_or_fail("sfdisk -q " + q(img) + " < " + q(dir / "found.sfdisk")));
    dal::RawDeviceBlockSource source(os::open_raw_device(img.string()));
    const auto parsers = scan::create_default_parsers();
    const auto table = scan::read_volume_layout(source, parsers);
    std::vector<std::pair<std::uint64_t, std::string>> partitions;
    for (const auto& p : table.partitions)
        if (p.kind != partition::PartitionKind::Extended) partitions.emplace_back(p.first_lba, p.filesystem);
    EXPECT_EQ(partitions, (std::vector<std::pair<std::uint64_t, std::string>>{{2048, "exFAT"},
                                                                              {45056, "FAT32"},
                                                                              {129024, "NTFS"}}));
}

// An NTFS volume whose boot sector and its copy are both zeroed is found by the first records of
// its file table, main copy and mirror agreeing on where it starts; whole, it is found once, by
// its boot sector. With clusters of more than four records mkntfs mirrors a whole cluster, which
// must not pass for a file table of a volume starting elsewhere.
TEST(VolumeSearch, NtfsFoundByItsFileTable) {
    REQUIRE_MKFS();
    for (const char* clusters : {"", "-c 16384", "-c 65536"}) {
        for (const bool zeroed : {false, true}) {
            SCOPED_TRACE(std::string(clusters) + (zeroed ? ", boot sectors zeroed" : ", whole"));
            TempDir dir;
            const auto img = dir / "disk.img";
            ASSERT_TRUE(blank(img, 64));
            ASSERT_TRUE(place(dir, img, "ntfs", 6000, 24, clusters));
            if (zeroed) {
                patch(img, 6000 * 512, std::vector<std::uint8_t>(512, 0));
                patch(img, (6000 + 24 * 2048 - 1) * 512, std::vector<std::uint8_t>(512, 0));
            }
            const auto s = search(img);
            ASSERT_EQ(s.found.volumes.size(), 1u);
            const auto& v = s.found.volumes.front();
            EXPECT_EQ(v.start, 6000u * 512);
            EXPECT_EQ(v.file_system, "NTFS");
            EXPECT_EQ(v.found_by, zeroed ? lost::FoundBy::FileTableMirror : lost::FoundBy::BootSector);
            EXPECT_EQ(v.label, "Ntfs0");
            EXPECT_LE(v.length, 24u << 20);
            EXPECT_GE(v.length, (24u << 20) - (64u << 10));
        }
    }
}
