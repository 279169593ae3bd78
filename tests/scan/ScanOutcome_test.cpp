// Why a quick scan found nothing: no parser accepted the source, the first reads failed, or a
// parser accepted the signature and then met an impossible field. Real volumes made by
// mkfs.vfat, mkntfs and mkfs.exfat, damaged or behind failing reads.
#include <gtest/gtest.h>

#include <functional>

#include "common/ByteReader.h"
#include "dal/ReadExact.h"
#include "scan/ParserSet.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using scan::ScanOutcome;
using testkit::shell_quote;

namespace {

std::vector<std::uint8_t> made_by(const testkit::TempDir& dir, const std::string& mkfs) {
    const auto img = (dir / "volume.img").string();
    std::filesystem::remove(img);
    if (!testkit::run_or_fail("truncate -s 16M " + shell_quote(img) + " && " + mkfs + " " + shell_quote(img) +
                              " >/dev/null 2>&1"))
        return {};
    return testkit::read_file_bytes(img);
}

std::uint64_t ntfs_mft_offset(const std::vector<std::uint8_t>& v) {
    return common::ByteReader(v).le64(48) * common::ByteReader(v).le16(11) * v[13];
}

std::uint64_t exfat_fat_offset(const std::vector<std::uint8_t>& v) {
    return std::uint64_t{common::ByteReader(v).le32(80)} << v[108];
}

}  // namespace

TEST(ScanOutcome, EachWayOfFindingNothingIsNamed) {
    TARNVIK_REQUIRE_TOOLS("truncate", "mkfs.vfat", "mkntfs", "mkfs.exfat");
    testkit::TempDir dir;
    const auto fat = made_by(dir, "mkfs.vfat -F 32");
    const auto ntfs = made_by(dir, "mkntfs -F -Q");
    const auto exfat = made_by(dir, "mkfs.exfat");
    ASSERT_FALSE(fat.empty() || ntfs.empty() || exfat.empty());

    auto fat_too_long = fat;  // sectors per FAT far beyond the volume
    fat_too_long[36] = fat_too_long[37] = fat_too_long[38] = 0xFF;
    fat_too_long[39] = 0x0F;
    auto ntfs_bad_mft = ntfs;  // record 0 of the MFT without its "FILE" signature
    std::fill_n(ntfs_bad_mft.begin() + static_cast<std::ptrdiff_t>(ntfs_mft_offset(ntfs)), 4, std::uint8_t{'X'});

    struct Case {
        const char* what;
        const std::vector<std::uint8_t>* volume;
        std::function<void(testkit::FaultInjectingBlockSource&)> faults;
        std::string file_system;
        ScanOutcome outcome;
        std::string damaged = {};  // the field a damaged volume names
    };
    const std::vector<std::uint8_t> noise = testkit::pseudo_random_bytes(1 << 20, 3);
    const Case cases[] = {
        {"FAT32", &fat, {}, "FAT32", ScanOutcome::Parsed},
        {"NTFS", &ntfs, {}, "NTFS", ScanOutcome::Parsed},
        {"exFAT", &exfat, {}, "exFAT", ScanOutcome::Parsed},
        {"noise", &noise, {}, "", ScanOutcome::NotRecognised},
        {"first sector unreadable", &fat, [](auto& s) { s.fail_range(0, 512); }, "", ScanOutcome::Unreadable},
        {"FAT32 boot sector read by the probe only", &fat, [](auto& s) { s.fail_after(1); }, "FAT32",
         ScanOutcome::Unreadable},
        {"FAT32 sectors per FAT too large", &fat_too_long, {}, "FAT32", ScanOutcome::DamagedField,
         "sectors per FAT is 268435455, which makes the FAT reach beyond the end of the volume"},
        {"NTFS MFT record unreadable", &ntfs, [&](auto& s) { s.fail_range(ntfs_mft_offset(ntfs), 1024); }, "NTFS",
         ScanOutcome::Unreadable},
        {"NTFS MFT record damaged", &ntfs_bad_mft, {}, "NTFS", ScanOutcome::DamagedField,
         "record 0 of the MFT is not a file record"},
        {"exFAT FAT unreadable", &exfat, [&](auto& s) { s.fail_range(exfat_fat_offset(exfat), 512); }, "exFAT",
         ScanOutcome::Unreadable},
    };
    const auto parsers = scan::create_default_parsers();
    for (const auto& c : cases) {
        testkit::MemoryBlockSource memory(*c.volume);
        testkit::FaultInjectingBlockSource source(memory);
        if (c.faults) c.faults(source);
        const auto results = scan::parse_file_system(parsers, source);
        EXPECT_EQ(results.file_system, c.file_system) << c.what;
        EXPECT_EQ(results.outcome, c.outcome) << c.what;
        EXPECT_EQ(results.damaged_field, c.damaged) << c.what;
        // Read errors are listed, however the parser ended; a damaged field is no read error.
        EXPECT_EQ(results.read_failures.empty(), !c.faults) << c.what;
        if (c.outcome != ScanOutcome::Parsed) {
            EXPECT_TRUE(results.entries.empty()) << c.what;
        }
    }
}

// One failing area read many times, or in pieces, is one item; separate areas stay apart, in
// offset order.
TEST(ReadFailures, AreasAreMergedAndKeptInOrder) {
    using dal::ReadFailure;
    struct Case {
        const char* what;
        std::vector<ReadFailure> added;
        std::vector<ReadFailure> listed;
    };
    const Case cases[] = {
        {"the same read twice", {{512, 512}, {512, 512}}, {{512, 512}}},
        {"touching pieces", {{1024, 512}, {512, 512}, {1536, 512}}, {{512, 1536}}},
        {"apart, added out of order", {{4096, 512}, {0, 512}}, {{0, 512}, {4096, 512}}},
        {"one area spanning two", {{0, 512}, {4096, 512}, {256, 8192}}, {{0, 8448}}},
        {"empty reads", {{0, 0}}, {}},
    };
    for (const auto& c : cases) {
        std::vector<ReadFailure> listed;
        for (const auto& f : c.added) dal::add_read_failure(listed, f);
        EXPECT_EQ(listed, c.listed) << c.what;
    }
    std::vector<ReadFailure> many;
    for (std::uint64_t i = 0; i < 2 * dal::kMaxReadFailures; ++i) dal::add_read_failure(many, {i * 1024, 512});
    EXPECT_EQ(many.size(), dal::kMaxReadFailures);
}
