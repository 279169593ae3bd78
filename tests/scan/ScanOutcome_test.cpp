// Why a quick scan found nothing: no parser accepted the source, the first reads failed, or a
// parser accepted the signature and then met an impossible field. Real volumes made by
// mkfs.vfat, mkntfs and mkfs.exfat, damaged or behind failing reads.
#include <gtest/gtest.h>

#include <functional>

#include "common/ByteReader.h"
#include "dal/ReadExact.h"
#include "dal/ReadFailureRecorder.h"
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

std::uint64_t ntfs_mirror_offset(const std::vector<std::uint8_t>& v) {
    return common::ByteReader(v).le64(56) * common::ByteReader(v).le16(11) * v[13];
}

std::uint64_t exfat_fat_offset(const std::vector<std::uint8_t>& v) {
    return std::uint64_t{common::ByteReader(v).le32(80)} << v[108];
}

}  // namespace

TEST(ScanOutcome, EachWayOfFindingNothingIsNamed) {
    TARNVIK_REQUIRE_TOOLS("truncate", "mkfs.vfat", "mkntfs", "mkfs.exfat");
    testkit::TempDir dir;
    const auto fat = made_by(dir, "mkfs.vfat -F 32");
    const auto fat16 = made_by(dir, "mkfs.vfat -F 16");
    const auto fat12 = made_by(dir, "mkfs.vfat -F 12");
    const auto ntfs = made_by(dir, "mkntfs -F -Q");
    const auto exfat = made_by(dir, "mkfs.exfat");
    ASSERT_FALSE(fat.empty() || fat16.empty() || fat12.empty() || ntfs.empty() || exfat.empty());
    // Both FATs of the FAT16 volume, which follow its reserved sectors.
    const std::uint64_t fat16_fats = common::ByteReader(fat16).le16(14) * 512ULL;
    const std::uint64_t fat16_fats_length = 2ULL * common::ByteReader(fat16).le16(22) * 512;

    auto fat_too_long = fat;  // sectors per FAT far beyond the volume
    fat_too_long[36] = fat_too_long[37] = fat_too_long[38] = 0xFF;
    fat_too_long[39] = 0x0F;
    auto ntfs_bad_mft = ntfs;  // record 0 of the MFT without its "FILE" signature
    std::fill_n(ntfs_bad_mft.begin() + static_cast<std::ptrdiff_t>(ntfs_mft_offset(ntfs)), 4, std::uint8_t{'X'});
    auto ntfs_bad_mft_and_mirror = ntfs_bad_mft;
    std::fill_n(ntfs_bad_mft_and_mirror.begin() + static_cast<std::ptrdiff_t>(ntfs_mirror_offset(ntfs)), 4,
                std::uint8_t{'X'});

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
        {"FAT16", &fat16, {}, "FAT16", ScanOutcome::Parsed},
        {"FAT12", &fat12, {}, "FAT12", ScanOutcome::Parsed},
        // The fixed root directory needs no FAT.
        {"FAT16 without a readable FAT", &fat16, [&](auto& s) { s.fail_range(fat16_fats, fat16_fats_length); }, "FAT16",
         ScanOutcome::Parsed},
        {"NTFS", &ntfs, {}, "NTFS", ScanOutcome::Parsed},
        {"exFAT", &exfat, {}, "exFAT", ScanOutcome::Parsed},
        {"noise", &noise, {}, "", ScanOutcome::NotRecognised},
        // FAT16 keeps no copy of its boot sector; FAT32's copy at sector 6 stands in for it.
        {"first sector unreadable", &fat16, [](auto& s) { s.fail_range(0, 512); }, "", ScanOutcome::Unreadable},
        {"first sector unreadable, its copy read", &fat, [](auto& s) { s.fail_range(0, 512); }, "FAT32",
         ScanOutcome::Parsed},
        {"FAT32 boot sector read by the probe only", &fat, [](auto& s) { s.fail_after(1); }, "FAT32",
         ScanOutcome::Unreadable},
        {"FAT32 sectors per FAT too large",
         &fat_too_long,
         {},
         "FAT32",
         ScanOutcome::DamagedField,
         "sectors per FAT is 268435455, which makes the FAT reach beyond the end of the volume"},
        {"NTFS MFT record unreadable, its mirror copy read", &ntfs,
         [&](auto& s) { s.fail_range(ntfs_mft_offset(ntfs), 1024); }, "NTFS", ScanOutcome::Parsed},
        {"NTFS MFT record and its mirror copy unreadable", &ntfs,
         [&](auto& s) {
             s.fail_range(ntfs_mft_offset(ntfs), 1024);
             s.fail_range(ntfs_mirror_offset(ntfs), 1024);
         },
         "NTFS", ScanOutcome::Unreadable},
        {"NTFS MFT record damaged, its mirror copy read", &ntfs_bad_mft, {}, "NTFS", ScanOutcome::Parsed},
        {"NTFS MFT record and its mirror copy damaged",
         &ntfs_bad_mft_and_mirror,
         {},
         "NTFS",
         ScanOutcome::DamagedField,
         "record 0 of the MFT is not a file record, and its mirror copy cannot replace it"},
        // The root directory and whatever is stored contiguously need no FAT.
        {"exFAT FAT unreadable", &exfat, [&](auto& s) { s.fail_range(exfat_fat_offset(exfat), 512); }, "exFAT",
         ScanOutcome::Parsed},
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

// Bytes read after all (a failed request read again in smaller pieces) come off the list: only
// what never read stays listed.
TEST(ReadFailures, BytesReadLaterAreTakenOff) {
    using dal::ReadFailure;
    struct Case {
        const char* what;
        std::vector<ReadFailure> listed;
        ReadFailure read;
        std::vector<ReadFailure> left;
    };
    const Case cases[] = {
        {"the whole area", {{512, 1024}}, {512, 1024}, {}},
        {"its head", {{512, 1024}}, {0, 1024}, {{1024, 512}}},
        {"its tail", {{512, 1024}}, {1024, 4096}, {{512, 512}}},
        {"its middle", {{0, 4096}}, {1024, 512}, {{0, 1024}, {1536, 2560}}},
        {"two areas at once", {{0, 512}, {1024, 512}, {8192, 512}}, {0, 2048}, {{8192, 512}}},
        {"elsewhere", {{512, 512}}, {4096, 512}, {{512, 512}}},
        {"the tail of one and the head of the next", {{0, 4096}, {8192, 4096}}, {2048, 8192}, {{0, 2048}, {10240, 2048}}},
        {"nothing", {{512, 512}}, {512, 0}, {{512, 512}}},
    };
    for (const auto& c : cases) {
        auto listed = c.listed;
        dal::remove_read_area(listed, c.read);
        EXPECT_EQ(listed, c.left) << c.what;
    }
    // A full list keeps an area whole rather than split it.
    std::vector<ReadFailure> full;
    for (std::uint64_t i = 0; i < dal::kMaxReadFailures; ++i) dal::add_read_failure(full, {i * 4096, 2048});
    dal::remove_read_area(full, {512, 512});
    EXPECT_EQ(full.size(), dal::kMaxReadFailures);
    EXPECT_EQ(full.front(), (ReadFailure{0, 2048}));
}

// A failed request whose sectors are then read one by one, as the rescue of a read does: the
// results list the one sector that never read, not the whole request.
TEST(ReadFailures, TheRecorderKeepsOnlyWhatNeverRead) {
    const auto bytes = testkit::pseudo_random_bytes(64 * 1024, 5);
    testkit::MemoryBlockSource memory(bytes);
    testkit::FaultInjectingBlockSource failing(memory);
    failing.fail_range(5 * 512, 512);
    dal::ReadFailureRecorder recorder(failing);
    std::vector<std::uint8_t> buffer(16 * 512);
    EXPECT_FALSE(recorder.read(0, buffer).ok());
    EXPECT_EQ(recorder.failures(), (std::vector<dal::ReadFailure>{{0, 16 * 512}}));
    std::vector<std::uint8_t> sector(512);
    for (std::uint64_t s = 0; s < 16; ++s) recorder.read(s * 512, sector);
    EXPECT_EQ(recorder.failures(), (std::vector<dal::ReadFailure>{{5 * 512, 512}}));
}
