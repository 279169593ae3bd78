// The cloner: gate, geometry and path refusals, chunked copy with hashing, unreadable
// ranges, verification, and a target that fills up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/EventLog.h"
#include "dal/RawDeviceBlockSource.h"
#include "dal/ReadPacer.h"
#include "os/IRawDevice.h"
#include "os/Sha256.h"
#include "output/Cloner.h"
#include "output/MapFile.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TmpfsMount.h"

using namespace tarnvik;
using target::CloneCode;
using target::Cloner;
using target::OperationStatus;
using testkit::LogLine;
using testkit::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

// When the typed text is not accepted there is no token to return, and value_or puts a
// default-made one in its place. The refusal cases rely on this: the Cloner must turn that token
// down by itself.
safety::ConfirmationToken erase_token(const std::string& path, const std::string& typed = "ERASE") {
    return safety::issue_confirmation_token({path, "ERASE"}, typed).value_or(safety::ConfirmationToken{});
}

// Hashes the bytes held in memory, which gives the tests an expected digest that does not pass
// through the cloner or the disk.
std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
    os::Sha256 h;
    h.update(bytes.data(), bytes.size());
    return os::to_hex(h.finish());
}

// The temporary folder dir and the captured log in lines, used by the tests below, are inherited
// from the base fixture.
class ClonerTest : public testkit::LogCapturingTest {};

}  // namespace

TEST_F(ClonerTest, RefusalsCreateNoFile) {
    testkit::MemoryBlockSource src(testkit::pseudo_random_bytes(8192, 1));
    const auto path = (dir / "image.img").string();
    const auto reserved = (dir / "COM3.img").string();
    struct Case {
        const char* what;
        std::string path;
        safety::ConfirmationToken token;
        dal::DeviceGeometry geometry;
        OperationStatus status;
        target::CloneCode code;
        std::string message;
        std::vector<LogLine> log;
    };
    const std::string denied_log = "Safety Gate: no valid confirmation token; clone denied. path=" + path;
    const std::string reserved_text = "Target path rejected: target path uses a reserved device name: COM3.img";
    // The first two cases show that the typed word is compared exactly, so neither lower case nor
    // a trailing blank passes. The third types the right word but for another path, as a token is
    // good only for the image it was issued for. Denials and rejected paths are logged at Security
    // level; the bad geometry leaves no log line.
    const std::vector<Case> cases = {
        {"typed erase",
         path,
         erase_token(path, "erase"),
         src.geometry(),
         OperationStatus::Denied,
         CloneCode::Denied,
         "Clone denied: no valid confirmation token.",
         {{Security, "Cloner", denied_log}}},
        {"typed ERASE and a blank",
         path,
         erase_token(path, "ERASE "),
         src.geometry(),
         OperationStatus::Denied,
         CloneCode::Denied,
         "Clone denied: no valid confirmation token.",
         {{Security, "Cloner", denied_log}}},
        {"token for another image",
         path,
         erase_token(path + "2"),
         src.geometry(),
         OperationStatus::Denied,
         CloneCode::Denied,
         "Clone denied: no valid confirmation token.",
         {{Security, "Cloner", denied_log}}},
        {"sector size 0",
         path,
         erase_token(path),
         dal::DeviceGeometry::make(8192, 0, 0),
         OperationStatus::Failed,
         CloneCode::InvalidGeometry,
         "Invalid geometry: logical sector size is zero.",
         {}},
        {"reserved name",
         reserved,
         erase_token(reserved),
         src.geometry(),
         OperationStatus::Failed,
         CloneCode::InvalidTarget,
         reserved_text,
         {{Security, "Cloner", reserved_text}}},
        {"a device",
         "/dev/null",
         erase_token("/dev/null"),
         src.geometry(),
         OperationStatus::Failed,
         CloneCode::InvalidTarget,
         "Target path rejected: target path names a device: /dev/null",
         {{Security, "Cloner", "Target path rejected: target path names a device: /dev/null"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The captured lines add up over the loop, so they are cleared to keep an earlier refusal
        // out of this case's count.
        lines.clear();
        // The geometry comes from the case, not from the source. With sector size 0 the source
        // itself is still healthy, so the refusal must come from the value handed to the
        // constructor.
        Cloner cloner(c.path, c.token, c.geometry);
        const auto r = cloner.clone(src);
        EXPECT_EQ(r.status(), c.status);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.bytes_copied, 0u);
        EXPECT_EQ(r.source_sha256, "");
        EXPECT_EQ(r.image_sha256, "");
        // This must be an ASSERT: the loop below indexes c.log by the position in lines and would
        // run past its end if more lines were logged than expected.
        ASSERT_EQ(lines.size(), c.log.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].level, c.log[i].level);
            EXPECT_EQ(lines[i].component, c.log[i].component);
            EXPECT_EQ(lines[i].message, c.log[i].message);
        }
    }
    // One check after all cases covers every kind of file a clone makes, so a stray map or partial
    // image left by a refusal would show up as well.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The first read is small (the speed of the source is not known yet, and a read must not keep a
// stop waiting), the next ones grow, then the copy reads whole mebibytes; the whole source read
// in order is hashed.
TEST_F(ClonerTest, CopiesInMebibyteChunksAfterASmallFirstReadAndVerifies) {
    struct Case {
        std::uint64_t size;
        std::vector<std::uint64_t> reads;
    };
    // 32 KiB, then each read at most twice the largest before it, up to the end of the MiB.
    const std::uint64_t first = dal::ReadPacer::kFirstRead;
    // For 2.5 MiB the reads are 32, 64, 128, 256 and 512 KiB, together 31 * 32 = 992 KiB. The next
    // takes only the 32 KiB left in the first MiB. The largest read so far is 512 KiB, so a whole
    // MiB may follow, and the last half ends the source. The 4096-byte source ends within its
    // first read, and an empty one is never read yet still clones successfully.
    const Case cases[] = {
        {0, {}},
        {2 * MiB + MiB / 2, {first, 2 * first, 4 * first, 8 * first, 16 * first, MiB - 31 * first, MiB, MiB / 2}},
        {4096, {4096}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto bytes = testkit::pseudo_random_bytes(c.size, 2);
        testkit::MemoryBlockSource mem(bytes);
        // No range is set to fail here; the wrapper only records the requests, which are compared
        // below.
        testkit::FaultInjectingBlockSource src(mem);
        const auto path = (dir / ("clone" + std::to_string(c.size) + ".img")).string();
        Cloner cloner(path, erase_token(path), src.geometry());
        std::vector<std::uint64_t> copied;
        target::CloneOptions options;
        // With the identity given, the cloner need not read the start of the source to work one
        // out. Such a read would appear among the requests and break both the exact list and the
        // later check that a second run reads nothing.
        options.identity = dal::SourceIdentity{c.size, 512, true, "", "", "memory", "none"};
        options.progress = [&](const target::CloneProgressInfo& p) {
            EXPECT_EQ(p.total, c.size);
            // The callback also runs in other phases, so only reports from the copying phase are
            // kept; one is expected for each read.
            if (p.phase == target::ClonePhase::Copying) copied.push_back(p.rescued);
        };
        const auto r = cloner.clone(src, options);
        EXPECT_EQ(r.status(), OperationStatus::Success) << r.message;
        EXPECT_EQ(r.message, "");
        EXPECT_EQ(r.code, CloneCode::Ok);
        EXPECT_EQ(r.bytes_copied, c.size);
        EXPECT_EQ(r.source_sha256, sha256_hex(bytes));
        EXPECT_EQ(r.image_sha256, r.source_sha256);
        // Rounds up, as a part of a MiB is a block too: 2.5 MiB gives 3 blocks, 4096 bytes give 1
        // and an empty source gives 0.
        EXPECT_EQ(r.verified_blocks, (c.size + MiB - 1) / MiB);
        EXPECT_EQ(r.runs, 1u);
        EXPECT_EQ(testkit::read_file_bytes(path), bytes);
        const auto reads = src.requests();
        ASSERT_EQ(reads.size(), c.reads.size());
        // Each read must start where the one before it ended, so the sum of the lengths so far is
        // the next offset. A gap, an overlap or a repeated read would fail.
        std::uint64_t at = 0;
        for (std::size_t i = 0; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].offset, at);
            EXPECT_EQ(reads[i].length, c.reads[i]);
            at += c.reads[i];
        }
        // Has to be checked before the second run, which uses the same options and so reports into
        // the same vector.
        EXPECT_EQ(copied.size(), c.reads.size());

        // Run again, the finished clone reads nothing: it is verified anew against what the one
        // run read, adds no run, and has no digest of the whole source of its own.
        src.clear_requests();
        const auto again = Cloner(path, erase_token(path), src.geometry()).clone(src, options);
        EXPECT_EQ(again.code, CloneCode::Ok) << again.message;
        EXPECT_TRUE(src.requests().empty());
        EXPECT_EQ(again.runs, 1u);
        EXPECT_EQ(again.source_sha256, "");
        EXPECT_EQ(again.verified_blocks, r.verified_blocks);
        EXPECT_EQ(target::clone_outcome_text(again), "Clone completed: " + std::to_string(c.size) +
                                                         " bytes verified block by block against what was read in one run.");
    }
}

TEST_F(ClonerTest, UnreadableSecondMebibyteIsZerosAndReportedAsUnreadable) {
    const auto bytes = testkit::pseudo_random_bytes(3 * MiB, 3);
    testkit::MemoryBlockSource mem(bytes);
    testkit::FaultInjectingBlockSource src(mem);
    src.fail_range(MiB, MiB);
    const auto path = (dir / "damaged.img").string();
    Cloner cloner(path, erase_token(path), src.geometry());
    const auto r = cloner.clone(src);
    EXPECT_EQ(r.status(), OperationStatus::PartlyUnreadable) << r.message;
    EXPECT_EQ(r.code, CloneCode::Unreadable);
    // Unreadable bytes become zeros in place and are not left out, so the third MiB keeps its
    // offset and the image keeps the full 3 MiB.
    auto expected = bytes;
    std::fill(expected.begin() + MiB, expected.begin() + 2 * MiB, 0);
    EXPECT_TRUE(testkit::read_file_bytes(path) == expected);
    // Not all of the source was read in order: the image is verified block by block.
    EXPECT_EQ(r.source_sha256, "");
    // The digest is that of the image as it stands on disk, zeros included, so it differs from a
    // digest of the true source bytes.
    EXPECT_EQ(r.image_sha256, sha256_hex(expected));
    // The block that could not be read is counted as well: 3 blocks are verified although only 2
    // MiB were copied. Copied and unreadable bytes together make up the whole source, 2 MiB + 1
    // MiB.
    EXPECT_EQ(r.verified_blocks, 3u);
    EXPECT_EQ(r.bytes_copied, 2 * MiB);
    EXPECT_EQ(r.unreadable_bytes, MiB);
    EXPECT_EQ(r.bad_ranges, (std::vector<target::ByteRange>{{MiB, MiB}}));
    EXPECT_EQ(r.message, "Clone finished: 1048576 bytes in 1 area could not be read (zeros in the image, listed in " +
                             path + ".map); the rest is verified block by block against what was read in one run.");
}

// An image file whose size is not whole sectors: its last partial sector is cloned too.
TEST_F(ClonerTest, CopiesTheLastPartialSectorOfAnImage) {
    // That is 1051236 bytes, or 2053 whole sectors and 100 bytes more. A cloner that went by the
    // sector count would lose those 100.
    const auto bytes = testkit::pseudo_random_bytes(MiB + 5 * 512 + 100, 4);
    testkit::write_file_bytes(dir / "odd.img", bytes);
    dal::RawDeviceBlockSource src(os::open_raw_device((dir / "odd.img").string()));
    const auto path = (dir / "copy.img").string();
    Cloner cloner(path, erase_token(path), src.geometry());
    const auto r = cloner.clone(src);
    EXPECT_EQ(r.status(), OperationStatus::Success) << r.message;
    EXPECT_EQ(testkit::read_file_bytes(path), bytes);
    // A digest of the whole source is given only when it was read in order in one run, so the
    // short tail must not count as an unreadable area.
    EXPECT_EQ(r.source_sha256, sha256_hex(bytes));
}

TEST_F(ClonerTest, ReplacesAnExistingImageButNotAPlantedLinkTarget) {
    const auto source = testkit::pseudo_random_bytes(64 * 1024, 5);
    testkit::MemoryBlockSource src(source);
    const auto old = (dir / "old.img").string();
    // The old file is larger than the new image, 200 KiB against 64 KiB, so old bytes left behind
    // the new ones would show. It has no map beside it, so there is nothing to resume and it is
    // simply replaced.
    testkit::write_file_bytes(old, std::vector<std::uint8_t>(200 * 1024, 1));
    EXPECT_EQ(Cloner(old, erase_token(old), src.geometry()).clone(src).status(), OperationStatus::Success);
    EXPECT_EQ(testkit::read_file_bytes(old), source);

    const auto victim = dir / "victim.bin";
    testkit::write_file_bytes(victim, {1, 2, 3});
    const auto link = (dir / "link.img").string();
    // The token is issued for the link's own path and is valid, so the refusal comes from opening
    // the target and not from the gate. Following the link would overwrite victim.bin, whose bytes
    // are checked afterwards.
    fs::create_symlink(victim, link);
    const auto r = Cloner(link, erase_token(link), src.geometry()).clone(src);
    EXPECT_EQ(r.status(), OperationStatus::Failed);
    EXPECT_EQ(r.message, "Failed to open target: " + link);
    EXPECT_EQ(r.code, CloneCode::OpenFailed);
    EXPECT_EQ(testkit::read_file_bytes(victim), (std::vector<std::uint8_t>{1, 2, 3}));
}

// The image fills the disk; the map and the digest file, written in space reserved when they
// were made, still say exactly what is on the disk, and the same clone resumes elsewhere.
TEST_F(ClonerTest, FullTargetSaysSoAndKeepsItsMapCurrent) {
    TARNVIK_REQUIRE_TMPFS(mnt, "1m");
    const auto bytes = testkit::pseudo_random_bytes(3 * MiB, 6);
    testkit::MemoryBlockSource src(bytes);
    const auto path = (mnt.path() / "image.img").string();
    const auto r = Cloner(path, erase_token(path), src.geometry()).clone(src);
    EXPECT_EQ(r.status(), OperationStatus::Failed);
    EXPECT_EQ(r.message, "Write to target file failed: " + path + " (No space left on device)");
    EXPECT_EQ(r.code, CloneCode::WriteFailed);
    // The exact count is left open because the map and the digest file share the 1 MiB disk with
    // the image. What matters is that some data went in and not all of it.
    EXPECT_GT(r.bytes_copied, 0u);
    EXPECT_LT(r.bytes_copied, 3 * MiB);
    const auto saved = target::load_map_file(path + ".map", bytes.size());
    ASSERT_EQ(saved.state, target::MapLoad::Loaded) << saved.detail;
    // A block may be marked Finished only once its bytes are in the image. If the failed write
    // were counted, the map would claim more than the result does, and a resume would skip data
    // that was never stored.
    EXPECT_EQ(saved.map->bytes_with(dal::BlockStatus::Finished), r.bytes_copied);
    const auto part = testkit::read_file_bytes(target::partial_image_path(path));
    for (const auto& b : saved.map->blocks_with(dal::BlockStatus::Finished))
        EXPECT_TRUE(std::equal(bytes.begin() + b.pos, bytes.begin() + b.pos + b.size, part.begin() + b.pos));

    // Moved to a disk with room, the clone goes on from the map and verifies every block.
    for (const auto* name : {"image.img.part", "image.img.map", "image.img.digests"})
        fs::copy_file(mnt.path() / name, dir / name);
    // The cloner finds the map, the partial image and the digest file by the image's path, so the
    // name must match the three copied files. All three are needed: a map without its image or its
    // digests is refused, not resumed. The token has to be issued anew because the path has
    // changed.
    const auto moved = (dir / "image.img").string();
    const auto resumed = Cloner(moved, erase_token(moved), src.geometry()).clone(src);
    EXPECT_EQ(resumed.status(), OperationStatus::Success) << resumed.message;
    EXPECT_EQ(resumed.runs, 2u);
    // All 3 blocks are verified, including what the first run wrote on the full disk; that is what
    // the copied digest file is needed for.
    EXPECT_EQ(resumed.verified_blocks, 3u);
    EXPECT_TRUE(testkit::read_file_bytes(moved) == bytes);
}

TEST(Sha256OfFile, DigestOrEmpty) {
    TempDir dir;
    testkit::write_file_bytes(dir / "abc", {'a', 'b', 'c'});
    // This is the well-known SHA-256 test value for "abc", so the function is held to a fixed
    // constant and not to a digest computed by the program's own hash class.
    EXPECT_EQ(target::sha256_of_file((dir / "abc").string()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(target::sha256_of_file((dir / "missing").string()), "");
    // A folder opens but cannot be read: no digest.
    EXPECT_EQ(target::sha256_of_file(dir.path().string()), "");
}
