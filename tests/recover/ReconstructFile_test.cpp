// Reconstruction of found files: chunking, alignment, sparse runs, unreadable sectors, the
// gate, and the failures that must never be reported as success.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/EventLog.h"
#include "dal/RawDeviceBlockSource.h"
#include "dal/ReadPacer.h"
#include "os/IRawDevice.h"
#include "recover/ReconstructFile.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/ReadBack.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TmpfsMount.h"

using namespace tarnvik;
namespace fs = std::filesystem;
using safety::OperationStatus;
using scan::Extent;
using testkit::TempDir;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

safety::ConfirmationToken token_for(const std::string& path) {
    return *safety::issue_confirmation_token({path, path}, path);
}

scan::ScanEntry entry_of(std::uint64_t size, std::vector<Extent> extents) {
    scan::ScanEntry e;
    e.name = "FILE.BIN";
    e.path = "/FILE.BIN";
    e.size = size;
    e.extents = std::move(extents);
    return e;
}

struct Recorded {
    recover::RecoverResult result;
    std::vector<std::uint64_t> progress;
};

Recorded run(dal::IBlockSource& src, const scan::ScanEntry& e, const std::string& path,
             target::WriteMode mode = target::WriteMode::CreateOrTruncate) {
    Recorded r;
    r.result = recover::reconstruct_file(
        src, e, path, token_for(path),
        [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(total, e.size);
            r.progress.push_back(done);
        },
        mode);
    return r;
}

}  // namespace

TEST(ReconstructFile, ChunksExtentsAndCutsToSize) {
    struct Case {
        const char* what;
        std::uint64_t size;
        std::vector<Extent> extents;
        std::vector<std::uint64_t> progress;
        std::vector<testkit::ReadRequest> reads;
    };
    const std::vector<Case> cases = {
        {"one extent longer than the file", 5000, {{0, 8192}}, {5000}, {{0, 8192}}},
        {"extents out of disk order",
         6000,
         {{8192, 4096}, {0, 4096}, {4096, 4096}},
         {4096, 6000},
         {{8192, 4096}, {0, 4096}}},
    };
    const auto disk = testkit::pseudo_random_bytes(4 * MiB, 11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::MemoryBlockSource mem(disk);
        testkit::FaultInjectingBlockSource src(mem);
        TempDir dir;
        const auto entry = entry_of(c.size, c.extents);
        const auto path = (dir / "out.bin").string();
        auto r = run(src, entry, path);
        EXPECT_EQ(r.result.status(), OperationStatus::Success) << r.result.message;
        EXPECT_EQ(r.result.message, "");
        EXPECT_EQ(r.result.code, recover::RecoverCode::Ok);
        EXPECT_EQ(r.result.bytes_written, c.size);
        EXPECT_EQ(r.result.expected_bytes, c.size);
        EXPECT_EQ(r.progress, c.progress);
        const auto reads = src.requests();
        ASSERT_EQ(reads.size(), c.reads.size());
        for (std::size_t i = 0; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].offset, c.reads[i].offset) << i;
            EXPECT_EQ(reads[i].length, c.reads[i].length) << i;
        }
        EXPECT_EQ(testkit::read_file_bytes(path), testkit::read_back(disk, entry));
    }
}

// A large extent is read in order, back to back, in reads of at most a MiB; the first is small,
// since the speed of the source is not known yet, and they grow from there. The file is cut to
// its size, also where the extent is longer.
TEST(ReconstructFile, ALargeExtentIsReadInGrowingChunksOfAtMostAMebibyte) {
    const auto disk = testkit::pseudo_random_bytes(4 * MiB, 11);
    testkit::MemoryBlockSource mem(disk);
    testkit::FaultInjectingBlockSource src(mem);
    TempDir dir;
    const auto entry = entry_of(3 * MiB + 10, {{4096, 3 * MiB + 4096}});
    const auto path = (dir / "out.bin").string();
    auto r = run(src, entry, path);
    EXPECT_EQ(r.result.status(), OperationStatus::Success) << r.result.message;
    EXPECT_EQ(r.result.bytes_written, 3 * MiB + 10);
    EXPECT_EQ(testkit::read_file_bytes(path), testkit::read_back(disk, entry));
    const auto reads = src.requests();
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front().length, dal::ReadPacer::kFirstRead);
    std::uint64_t at = 4096;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].offset, at) << i;
        EXPECT_LE(reads[i].length, MiB) << i;
        if (i > 0 && i + 1 < reads.size()) {
            EXPECT_GE(reads[i].length, reads[i - 1].length) << i;
        }
        at += reads[i].length;
    }
    EXPECT_EQ(at, 4096 + 3 * MiB + 4096);
    EXPECT_EQ(reads[reads.size() - 2].length, MiB) << "a fast source is soon read a MiB at a time";
    ASSERT_EQ(r.progress.size(), reads.size());
    EXPECT_EQ(r.progress.back(), 3 * MiB + 10);
}

TEST(ReconstructFile, EmptyEntryMakesAnEmptyFileWithoutProgress) {
    testkit::MemoryBlockSource src(std::vector<std::uint8_t>(4096, 0xAA));
    TempDir dir;
    const auto path = (dir / "empty").string();
    auto r = run(src, entry_of(0, {}), path);
    EXPECT_EQ(r.result.status(), OperationStatus::Success);
    EXPECT_EQ(r.result.bytes_written, 0u);
    EXPECT_TRUE(r.progress.empty());
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// Extents that end before the file's size (a chain cut short) and extents that run past the
// end of the source are graded alike: what there is is written under the file's own name, the
// missing tail counts as unreadable, and the result is PartlyUnreadable, not a failure.
TEST(ReconstructFile, ExtentsShortOfTheSizeGiveWhatThereIsAndCountTheRestUnreadable) {
    const auto disk = testkit::pseudo_random_bytes(8192, 12);
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
        std::uint64_t written;
        const char* message;
    };
    const Case cases[] = {
        {"chain shorter than the size", {{0, 4096}}, 4096,
         "5904 of 10000 bytes could not be read (the file ends where its extents end, before its size)"},
        {"two runs, still short", {{4096, 2048}, {0, 1024}}, 3072,
         "6928 of 10000 bytes could not be read (the file ends where its extents end, before its size)"},
        {"chain past the source's end", {{4096, 12288}}, 4096,
         "5904 of 10000 bytes could not be read (the file ends where its extents leave the source)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::MemoryBlockSource src(disk);
        TempDir dir;
        const auto path = (dir / "short").string();
        std::vector<scan::Extent> extents;
        std::vector<std::uint8_t> expected;
        for (auto [offset, length] : c.extents) {
            extents.push_back({offset, length, false});
            const auto end = std::min<std::uint64_t>(offset + length, disk.size());
            expected.insert(expected.end(), disk.begin() + offset, disk.begin() + end);
        }
        auto r = run(src, entry_of(10000, extents), path);
        EXPECT_EQ(r.result.status(), OperationStatus::PartlyUnreadable);
        EXPECT_EQ(r.result.code, recover::RecoverCode::Unreadable);
        EXPECT_EQ(r.result.message, c.message);
        EXPECT_EQ(r.result.bytes_written, c.written);
        EXPECT_EQ(r.result.unreadable_bytes, 10000 - c.written);
        EXPECT_EQ(r.result.expected_bytes, 10000u);
        EXPECT_EQ(testkit::read_file_bytes(path), expected);
    }
}

// The source disappears while the file is read (its reads answer as from a drive gone from 1 MiB on): the
// file fails, is never left under its own name, and what was written is removed, or kept as
// NAME.incomplete when asked for.
TEST(ReconstructFile, ASourceThatDisappearsLeavesNothingUnderTheName) {
    const auto disk = testkit::pseudo_random_bytes(3 * MiB, 15);
    testkit::MemoryBlockSource mem(disk);
    for (auto partial : {recover::PartialFile::Remove, recover::PartialFile::KeepIncomplete}) {
        SCOPED_TRACE(static_cast<int>(partial));
        testkit::FaultInjectingBlockSource src(mem);
        src.fail_range(MiB, 2 * MiB, testkit::source_gone_error());
        TempDir dir;
        const auto path = (dir / "gone.bin").string();
        recover::ReconstructOptions options;
        options.partial = partial;
        const auto r =
            recover::reconstruct_file(src, entry_of(3 * MiB, {{0, 3 * MiB}}), path, token_for(path), {}, options);
        EXPECT_EQ(r.status(), OperationStatus::Failed);
        EXPECT_EQ(r.code, recover::RecoverCode::SourceGone);
        EXPECT_EQ(r.message.rfind("The source disappeared after ", 0), 0u) << r.message;
        EXPECT_FALSE(fs::exists(path));
        const auto left = testkit::files_below(dir.path());
        if (partial == recover::PartialFile::Remove) {
            EXPECT_TRUE(left.empty());
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(r.kept_as, path + ".incomplete");
            // What was read before the read that found the source gone, a prefix of the file.
            const auto& kept = left.at("/gone.bin.incomplete");
            EXPECT_GT(kept.size(), 0u);
            EXPECT_LE(kept.size(), MiB);
            EXPECT_EQ(kept.size(), r.bytes_written);
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(), disk.begin()));
        }
    }
}

// Only the sectors that cannot be read become zeros; the rest of the failing chunk is read
// again, and the recovery goes on, reporting the bytes it could not read.
TEST(ReconstructFile, UnreadableSectorsBecomeZerosAndTheCopyGoesOn) {
    const auto disk = testkit::pseudo_random_bytes(3 * MiB, 13);
    testkit::MemoryBlockSource mem(disk);
    testkit::FaultInjectingBlockSource src(mem);
    const std::uint64_t bad = MiB + 3 * 512, bad_len = 1024;
    src.fail_range(bad, bad_len);
    TempDir dir;
    const auto path = (dir / "holes").string();
    auto r = run(src, entry_of(3 * MiB, {{0, 3 * MiB}}), path);
    EXPECT_EQ(r.result.status(), OperationStatus::PartlyUnreadable) << r.result.message;
    EXPECT_EQ(r.result.code, recover::RecoverCode::Unreadable);
    EXPECT_EQ(r.result.unreadable_bytes, bad_len);
    EXPECT_EQ(r.result.message, "1024 of 3145728 bytes could not be read (written as zeros)");
    auto expected = disk;
    std::fill(expected.begin() + bad, expected.begin() + bad + bad_len, 0);
    const auto got = testkit::read_file_bytes(path);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(r.progress.back(), 3 * MiB);
}

// A carved file starts at any byte and rarely ends on a sector; a drive refuses such reads,
// so the reconstruction reads the covering sectors and never asks for anything else.
TEST(ReconstructFile, UnalignedExtentsAreReadThroughCoveringSectors) {
    const auto disk = testkit::pseudo_random_bytes(4 * MiB, 14);
    testkit::MemoryBlockSource mem(disk, 4096);
    testkit::FaultInjectingBlockSource src(mem);
    TempDir dir;
    const auto entry = entry_of(2 * MiB + 777 + 5, {{1001, 2 * MiB + 777}, {4096 * 700 + 3, 5}});
    const auto path = (dir / "carved").string();
    auto r = run(src, entry, path);
    EXPECT_EQ(r.result.status(), OperationStatus::Success) << r.result.message;
    EXPECT_EQ(testkit::read_file_bytes(path), testkit::read_back(disk, entry));
    for (const auto& q : src.requests()) {
        EXPECT_EQ(q.offset % 4096, 0u);
        EXPECT_EQ(q.length % 4096, 0u);
        EXPECT_LE(q.length, MiB);
    }
}

TEST(ReconstructFile, SparseExtentsAreZerosWithoutReading) {
    const auto disk = testkit::pseudo_random_bytes(2 * MiB, 15);
    testkit::MemoryBlockSource mem(disk);
    testkit::FaultInjectingBlockSource src(mem);
    TempDir dir;
    Extent hole{0, 2 * MiB + 512, true};
    const auto entry = entry_of(4096 + hole.length + 8192, {{0, 4096}, hole, {MiB, 8192}});
    const auto path = (dir / "sparse").string();
    auto r = run(src, entry, path);
    EXPECT_EQ(r.result.status(), OperationStatus::Success) << r.result.message;
    EXPECT_EQ(testkit::read_file_bytes(path), testkit::read_back(disk, entry));
    const auto reads = src.requests();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].offset, 0u);
    EXPECT_EQ(reads[1].offset, MiB);
}

// Past the valid data length a file is zeros: its clusters there are neither written out nor
// read, so even unreadable ones cost nothing.
TEST(ReconstructFile, BytesPastTheValidSizeAreZerosWithoutReading) {
    const auto disk = testkit::pseudo_random_bytes(MiB, 16);
    testkit::MemoryBlockSource mem(disk);
    testkit::FaultInjectingBlockSource src(mem);
    src.fail_range(8192, 64 * 1024);
    TempDir dir;
    auto entry = entry_of(100000, {{4096, 32768}, {256 * 1024, 69632}});
    entry.valid_size = 3000;
    const auto path = (dir / "preallocated").string();
    auto r = run(src, entry, path);
    EXPECT_EQ(r.result.status(), OperationStatus::Success) << r.result.message;
    EXPECT_EQ(r.result.unreadable_bytes, 0u);
    std::vector<std::uint8_t> want(disk.begin() + 4096, disk.begin() + 4096 + 3000);
    want.resize(100000, 0);
    EXPECT_EQ(testkit::read_file_bytes(path), want);
    for (const auto& q : src.requests()) EXPECT_LT(q.offset, 8192u) << "read past the valid size";
}

TEST(ReconstructFile, RefusesWithoutAValidTokenAndCreatesNothing) {
    testkit::MemoryBlockSource src(std::vector<std::uint8_t>(8192, 1));
    TempDir dir;
    const auto path = (dir / "denied").string();
    const auto entry = entry_of(100, {{0, 4096}});
    for (auto token : {safety::ConfirmationToken{}, token_for((dir / "other").string())}) {
        auto r = recover::reconstruct_file(src, entry, path, token, {});
        EXPECT_EQ(r.status(), OperationStatus::Denied);
        EXPECT_EQ(r.message, "Recovery denied: no valid confirmation token.");
        EXPECT_EQ(r.code, recover::RecoverCode::Denied);
        EXPECT_EQ(r.bytes_written, 0u);
        EXPECT_EQ(r.expected_bytes, 100u);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ReconstructFile, RefusalsOfTheEntryAndTheTarget) {
    testkit::MemoryBlockSource src(std::vector<std::uint8_t>(8192, 1));
    TempDir dir;
    struct Case {
        std::string path;
        scan::ScanEntry entry;
        std::string message;
        recover::RecoverCode code;
    };
    const std::vector<Case> cases = {
        {(dir / "noextents").string(), entry_of(10, {}), "No source extents to reconstruct the file.",
         recover::RecoverCode::NoSourceExtents},
        {(dir / "NUL.txt").string(), entry_of(10, {{0, 512}}),
         "Target path rejected: target path uses a reserved device name: NUL.txt", recover::RecoverCode::InvalidTarget},
        {(dir / "missing" / "x").string(), entry_of(10, {{0, 512}}),
         "Failed to open target file: " + (dir / "missing" / "x").string(), recover::RecoverCode::OpenFailed},
    };
    EventLog::instance().set_sink([](int, const std::string&, const std::string&) {});
    for (const auto& c : cases) {
        auto r = run(src, c.entry, c.path);
        EXPECT_EQ(r.result.status(), OperationStatus::Failed);
        EXPECT_EQ(r.result.message, c.message);
        EXPECT_EQ(r.result.code, c.code) << c.message;
        EXPECT_EQ(r.result.bytes_written, 0u);
    }
    EventLog::instance().set_sink({});
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ReconstructFile, NoReplaceLeavesAnExistingFileAlone) {
    testkit::MemoryBlockSource src(std::vector<std::uint8_t>(8192, 1));
    TempDir dir;
    const auto path = (dir / "taken.jpg").string();
    testkit::write_file_bytes(path, {9, 9, 9});
    auto r = run(src, entry_of(100, {{0, 512}}), path, target::WriteMode::NoReplace);
    EXPECT_EQ(r.result.status(), OperationStatus::Failed);
    EXPECT_EQ(r.result.message, target::FileTarget::exists_message(path));
    EXPECT_EQ(r.result.code, recover::RecoverCode::NameTaken);
    EXPECT_EQ(testkit::read_file_bytes(path), (std::vector<std::uint8_t>{9, 9, 9}));
}

// A full target disk must end Failed with the write text, never "Recovered N bytes".
// A file larger than the free space is refused before anything is written.
TEST(ReconstructFile, TooLittleFreeSpaceFailsBeforeWriting) {
    TARNVIK_REQUIRE_TMPFS(mnt, "1m");
    const auto disk = testkit::pseudo_random_bytes(3 * MiB, 16);
    testkit::MemoryBlockSource src(disk);
    const auto path = (mnt.path() / "big.bin").string();
    auto r = run(src, entry_of(3 * MiB, {{0, 3 * MiB}}), path);
    EXPECT_EQ(r.result.status(), OperationStatus::Failed);
    EXPECT_EQ(r.result.message.rfind("Not enough space: the file needs 3145728 bytes, the target has ", 0), 0u)
        << r.result.message;
    EXPECT_EQ(r.result.code, recover::RecoverCode::NoSpace);
    EXPECT_EQ(r.result.bytes_written, 0u);
    EXPECT_FALSE(fs::exists(path));
}

// One file alone writes the source's bytes again at most once over: an extent list naming one
// run 61 times (repeated bytes 60 runs) on a source of 8 runs is refused before anything is
// written; one of 8 repeats fits exactly.
TEST(ReconstructFile, RepeatedBytesBeyondTheSourceAreRefusedBeforeWriting) {
    TempDir dir;
    constexpr std::uint64_t run_bytes = 64 * 1024;
    const auto disk = testkit::pseudo_random_bytes(8 * run_bytes, 17);
    testkit::MemoryBlockSource src(disk);
    for (const std::uint64_t runs : {61u, 9u}) {
        SCOPED_TRACE(runs);
        auto e = entry_of(runs * run_bytes, std::vector<Extent>(runs, Extent{0, run_bytes}));
        e.repeated_bytes = (runs - 1) * run_bytes;
        const auto path = (dir / ("repeated" + std::to_string(runs))).string();
        auto r = run(src, e, path);
        if (runs == 61) {
            EXPECT_EQ(r.result.code, recover::RecoverCode::Repetitive);
            EXPECT_EQ(r.result.status(), OperationStatus::Failed);
            EXPECT_EQ(r.result.message,
                      "Not recovered: 3932160 of its bytes lie in clusters other files claim too, or that it names "
                      "twice: more than the source holds (524288 bytes).");
            EXPECT_FALSE(fs::exists(path));
        } else {
            EXPECT_EQ(r.result.status(), OperationStatus::Success) << r.result.message;
            EXPECT_EQ(fs::file_size(path), runs * run_bytes);
        }
    }
}

namespace {

// Writes card.img holding a JPEG made by a real encoder at byte offset at; returns the JPEG.
std::vector<std::uint8_t> make_disk_with_jpeg(const TempDir& dir, std::uint64_t at) {
    EXPECT_TRUE(testkit::run_or_fail("convert -size 320x200 plasma:fractal " +
                                     testkit::shell_quote((dir / "photo.jpg").string())));
    const auto jpeg = testkit::read_file_bytes(dir / "photo.jpg");
    EXPECT_GT(jpeg.size(), 1000u);
    auto disk = testkit::pseudo_random_bytes(256 * 1024, 17);
    std::copy(jpeg.begin(), jpeg.end(), disk.begin() + at);
    testkit::write_file_bytes(dir / "card.img", disk);
    return jpeg;
}

}  // namespace

// A JPEG lying at an odd byte offset of an image file opened as a drive (which refuses
// unaligned reads) comes back byte for byte.
TEST(ReconstructFile, CarvedJpegAtAnOddOffsetRecoversExactly) {
    TARNVIK_REQUIRE_TOOLS("convert");
    TempDir dir;
    const std::uint64_t at = 12345;
    const auto jpeg = make_disk_with_jpeg(dir, at);
    dal::RawDeviceBlockSource src(os::open_raw_device((dir / "card.img").string()));
    const auto path = (dir / "jpg_12345.jpg").string();
    auto r = run(src, entry_of(jpeg.size(), {{at, jpeg.size()}}), path);
    EXPECT_EQ(r.result.status(), OperationStatus::Success) << r.result.message;
    EXPECT_EQ(testkit::read_file_bytes(path), jpeg);
}

// The same through a real block device with 4096-byte logical sectors.
TEST(ReconstructFile, CarvedJpegAtAnOddOffsetOfA4KDriveRecoversExactly) {
    TARNVIK_REQUIRE_TOOLS("convert");
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TempDir dir;
    const std::uint64_t at = 12345;
    const auto jpeg = make_disk_with_jpeg(dir, at);
    std::string error;
    auto loop = testkit::LoopDevice::attach(dir / "card.img", error, 4096);
    ASSERT_TRUE(loop) << error;
    auto device = os::open_raw_device(loop->node());
    ASSERT_TRUE(device);
    dal::RawDeviceBlockSource src(std::move(device));
    ASSERT_EQ(src.geometry().logical_sector_size, 4096u);
    const auto path = (dir / "jpg_12345.jpg").string();
    auto r = run(src, entry_of(jpeg.size(), {{at, jpeg.size()}}), path);
    EXPECT_EQ(r.result.status(), OperationStatus::Success) << r.result.message;
    EXPECT_EQ(testkit::read_file_bytes(path), jpeg);
}
