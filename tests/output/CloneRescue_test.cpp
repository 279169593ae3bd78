// Cloning a failing source: the map beside the image, a clone interrupted at many points and
// resumed giving the image of an uninterrupted one, maps that are refused, and every outcome text.
#include <gtest/gtest.h>

#include <filesystem>

#include "os/Sha256.h"
#include "output/Cloner.h"
#include "output/MapFile.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using target::CloneCode;
using target::Cloner;
using target::OperationStatus;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

safety::ConfirmationToken erase_token(const std::string& path) {
    return safety::issue_confirmation_token({path, "ERASE"}, "ERASE").value_or(safety::ConfirmationToken{});
}

// The clones here name their source themselves, so that the source's own first MiB read for its
// identity does not mix into the reads a test counts.
target::CloneResult clone(dal::IBlockSource& src, const std::string& image, target::CloneOptions options = {}) {
    if (!options.identity) options.identity = dal::SourceIdentity{src.geometry().size_bytes, 512, true, "", "", "mem", "x"};
    return Cloner(image, erase_token(image), src.geometry()).clone(src, options);
}

// The bytes of [offset, offset + length) the requests asked for, counted as often as asked.
std::uint64_t bytes_asked_within(const testkit::FaultInjectingBlockSource& src, std::uint64_t offset,
                                 std::uint64_t length) {
    std::uint64_t n = 0;
    for (const auto& r : src.requests()) {
        const std::uint64_t from = std::max(r.offset, offset), to = std::min(r.offset + r.length, offset + length);
        if (to > from) n += to - from;
    }
    return n;
}

std::vector<dal::MapBlock> map_blocks(const std::string& path, std::uint64_t size) {
    const auto loaded = target::load_map_file(path, size);
    return loaded.map ? loaded.map->blocks() : std::vector<dal::MapBlock>{};
}

std::string text_of(const fs::path& p) {
    const auto bytes = testkit::read_file_bytes(p);
    return {bytes.begin(), bytes.end()};
}

void faults(testkit::FaultInjectingBlockSource& src) {
    src.fail_range(MiB + 4 * KiB, 8 * KiB);
    src.fail_range(3 * MiB - 512, 512);
    src.fail_range(5 * MiB, 64 * KiB, 5, 3);  // reads on the retry
}

class CloneRescueTest : public testkit::LogCapturingTest {};

}  // namespace

TEST_F(CloneRescueTest, InterruptedAnywhereAndResumedGivesTheUninterruptedImage) {
    const auto bytes = testkit::pseudo_random_bytes(6 * MiB, 51);
    testkit::MemoryBlockSource mem(bytes);
    testkit::FaultInjectingBlockSource whole_src(mem);
    faults(whole_src);
    const auto whole_path = (dir / "whole.img").string();
    const auto whole = clone(whole_src, whole_path);
    ASSERT_EQ(whole.code, CloneCode::Unreadable) << whole.message;
    EXPECT_EQ(whole.unreadable_bytes, 8 * KiB + 512);
    EXPECT_EQ(whole.bad_ranges, (std::vector<target::ByteRange>{{MiB + 4 * KiB, 8 * KiB}, {3 * MiB - 512, 512}}));
    EXPECT_EQ(whole.map_path, whole_path + ".map");
    const auto reads = whole_src.request_count();

    for (std::uint64_t stop_at :
         {std::uint64_t{0}, std::uint64_t{2}, std::uint64_t{5}, reads / 3, reads / 2, reads - 1}) {
        SCOPED_TRACE(stop_at);
        testkit::FaultInjectingBlockSource src(mem);
        faults(src);
        src.stop_after(stop_at);
        const auto path = (dir / ("cut" + std::to_string(stop_at) + ".img")).string();
        target::CloneOptions options;
        options.stop = [&] { return src.stop_requested(); };
        const auto cut = clone(src, path, options);
        EXPECT_EQ(cut.status(), OperationStatus::Cancelled);
        EXPECT_EQ(cut.code, CloneCode::Cancelled);
        // Nothing under the image's name looks finished; the map says what is rescued.
        EXPECT_FALSE(fs::exists(path));
        if (stop_at == 0) {
            // Stopped before anything was read: nothing is made.
            EXPECT_EQ(target::clone_outcome_text(cut), "Interrupted before the clone began; nothing was written.");
            EXPECT_FALSE(fs::exists(target::partial_image_path(path)));
            EXPECT_FALSE(fs::exists(path + ".map"));
        } else {
            EXPECT_EQ(target::clone_outcome_text(cut), "Interrupted: " + std::to_string(cut.bytes_copied) +
                                                           " bytes rescued, resume with the same command");
            EXPECT_TRUE(fs::exists(target::partial_image_path(path)));
            const auto saved = target::load_map_file(path + ".map", bytes.size());
            ASSERT_EQ(saved.state, target::MapLoad::Loaded);
            EXPECT_EQ(saved.map->bytes_with(dal::BlockStatus::Finished), cut.bytes_copied);
        }

        const auto resumed = clone(src, path);
        EXPECT_EQ(resumed.code, CloneCode::Unreadable) << resumed.message;
        EXPECT_EQ(resumed.bad_ranges, whole.bad_ranges);
        EXPECT_EQ(resumed.image_sha256, whole.image_sha256);
        // Read over two runs: every block is checked against what was read into it, whichever run did.
        EXPECT_EQ(resumed.runs, stop_at == 0 ? 1u : 2u);
        EXPECT_EQ(resumed.verified_blocks, 6u);
        if (stop_at > 0) {
            EXPECT_EQ(resumed.source_sha256, "");
        }
        EXPECT_TRUE(testkit::read_file_bytes(path) == testkit::read_file_bytes(whole_path));
        EXPECT_FALSE(fs::exists(target::partial_image_path(path)));
        const auto blocks = map_blocks(path + ".map", bytes.size()), whole_blocks = map_blocks(whole_path + ".map", bytes.size());
        ASSERT_EQ(blocks.size(), whole_blocks.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].pos, whole_blocks[i].pos);
            EXPECT_EQ(blocks[i].status, whole_blocks[i].status);
        }
        // Only what the first run did not rescue is read again: the first MiB once over both runs.
        EXPECT_EQ(bytes_asked_within(src, 0, MiB), MiB);
    }
}

// A finished clone run again retries its bad sectors in the finished image.
TEST_F(CloneRescueTest, RunAgainRetriesOnlyTheBadSectors) {
    const auto bytes = testkit::pseudo_random_bytes(4 * MiB, 52);
    testkit::MemoryBlockSource mem(bytes);
    testkit::FaultInjectingBlockSource src(mem);
    src.fail_range(2 * MiB, 1024, 5, 4);  // copy, trim (twice from the left), retry: the 5th read works
    const auto path = (dir / "retry.img").string();
    const auto first = clone(src, path);
    ASSERT_EQ(first.code, CloneCode::Unreadable) << first.message;
    src.clear_requests();
    const auto second = clone(src, path);
    EXPECT_EQ(second.status(), OperationStatus::Success) << second.message;
    EXPECT_EQ(target::clone_outcome_text(second),
              "Clone completed: 4194304 bytes verified block by block against what was read over 2 runs.");
    EXPECT_TRUE(testkit::read_file_bytes(path) == bytes);
    for (const auto& r : src.requests()) {
        EXPECT_GE(r.offset, 2 * MiB);
        EXPECT_LT(r.offset, 2 * MiB + 1024);
    }
}

TEST_F(CloneRescueTest, MapsThatCannotBeResumedAreRefusedAndNothingIsWritten) {
    const auto bytes = testkit::pseudo_random_bytes(MiB, 53);
    testkit::MemoryBlockSource src(bytes);
    struct Case {
        const char* what;
        std::string map_text;  // empty: no map, but an unusable path
        bool image_present;
        CloneCode code;
        std::string message_start;
    };
    const Case cases[] = {
        {"another size", "0 +\n0 0x200000 +\n", true, CloneCode::MapOtherSize, "The map "},
        {"damaged", "0 +\n0 0x80000 +\nrubbish\n", true, CloneCode::MapDamaged, "The map "},
        {"no image beside it", "0 +\n0 0x100000 +\n", false, CloneCode::MapWithoutImage, "The map "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempDir here;
        const auto path = (here / "clone.img").string();
        testkit::write_file_bytes(path + ".map", std::vector<std::uint8_t>(c.map_text.begin(), c.map_text.end()));
        const std::vector<std::uint8_t> half(512 * KiB, 7);
        if (c.image_present) testkit::write_file_bytes(target::partial_image_path(path), half);
        const auto r = clone(src, path);
        EXPECT_EQ(r.status(), OperationStatus::Failed);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message.rfind(c.message_start, 0), 0u) << r.message;
        EXPECT_NE(r.message.find("move"), std::string::npos) << r.message;
        EXPECT_EQ(text_of(path + ".map"), c.map_text);
        if (c.image_present) {
            EXPECT_TRUE(testkit::read_file_bytes(target::partial_image_path(path)) == half);
        }
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST(CloneOutcomeText, EveryOutcome) {
    target::CloneResult r;
    struct Case {
        OperationStatus status;
        CloneCode code;
        std::string message;
        std::string text;
        std::string source_sha256 = "ab";
        std::uint64_t runs = 1;
    };
    const Case cases[] = {
        {OperationStatus::Success, CloneCode::Ok, "", "Clone completed: 42 bytes verified."},
        {OperationStatus::Success, CloneCode::Ok, "",
         "Clone completed: 42 bytes verified block by block against what was read over 3 runs.", "", 3},
        {OperationStatus::Success, CloneCode::Ok, "",
         "Clone completed: 42 bytes verified block by block against what was read in one run.", "", 1},
        {OperationStatus::PartlyUnreadable, CloneCode::Unreadable, "Clone finished: 8 bytes in 1 areas ...",
         "Clone finished: 8 bytes in 1 areas ..."},
        {OperationStatus::Cancelled, CloneCode::Cancelled,
         "Interrupted: 42 bytes rescued, resume with the same command",
         "Interrupted: 42 bytes rescued, resume with the same command"},
        {OperationStatus::VerificationFailed, CloneCode::VerificationFailed,
         "Post-clone verification failed: hash mismatch.",
         "Clone did not complete: Post-clone verification failed: hash mismatch."},
        {OperationStatus::Failed, CloneCode::MapDamaged, "The map m is damaged",
         "Clone did not complete: The map m is damaged"},
        {OperationStatus::VerificationFailed, CloneCode::ImageChanged, "The image was changed since the last run",
         "Clone did not complete: The image was changed since the last run"},
    };
    for (const auto& c : cases) {
        r.code = c.code;
        r.message = c.message;
        r.bytes_copied = 42;
        r.source_sha256 = c.source_sha256;
        r.runs = c.runs;
        EXPECT_EQ(r.status(), c.status);  // the status follows from the code
        EXPECT_EQ(target::clone_outcome_text(r), c.text);
    }
}

// The map of a clone with bad areas reads in ddrescuelog with the same rescued and bad sizes.
TEST_F(CloneRescueTest, DdrescuelogAgreesWithTheClone) {
    TARNVIK_REQUIRE_TOOLS("ddrescuelog");
    const auto bytes = testkit::pseudo_random_bytes(3 * MiB, 54);
    testkit::MemoryBlockSource mem(bytes);
    testkit::FaultInjectingBlockSource src(mem);
    src.fail_range(MiB + 512 * 3, 512 * 5);
    src.fail_range(2 * MiB + 8 * KiB, 4 * KiB);
    const auto path = (dir / "clone.img").string();
    const auto r = clone(src, path);
    ASSERT_EQ(r.code, CloneCode::Unreadable) << r.message;
    const auto map = testkit::shell_quote(r.map_path);
    auto status = testkit::run_command("ddrescuelog -t " + map);
    ASSERT_EQ(status.exit_code, 0) << status.output;
    EXPECT_NE(status.output.find("bad-sector:     6656 B,  in      2 area(s)"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("current status: finished"), std::string::npos) << status.output;
    // Sector numbers of the bad blocks, and done-status: not finished while bad sectors remain.
    auto bad = testkit::run_command("ddrescuelog -b 512 -l- " + map);
    std::string expected;
    for (std::uint64_t s = (MiB + 512 * 3) / 512; s < (MiB + 512 * 8) / 512; ++s) expected += std::to_string(s) + "\n";
    for (std::uint64_t s = (2 * MiB + 8 * KiB) / 512; s < (2 * MiB + 12 * KiB) / 512; ++s)
        expected += std::to_string(s) + "\n";
    EXPECT_EQ(bad.output, expected);
    EXPECT_EQ(r.bytes_copied, 3 * MiB - 6656);
    auto rescued = testkit::run_command("ddrescuelog -b 512 -l+ " + map + " | wc -l");
    EXPECT_EQ(std::stoull(rescued.output), (3 * MiB - 6656) / 512);
}

// A resume that adds to a block an earlier run read part of checks the block first: bytes of it
// changed on the image in between end the clone, the block named, nothing put on top of it.
TEST_F(CloneRescueTest, AResumeOverAChangedBlockFailsWithItsOffset) {
    const auto bytes = testkit::pseudo_random_bytes(6 * MiB, 55);
    testkit::MemoryBlockSource mem(bytes);
    testkit::FaultInjectingBlockSource src(mem);
    src.fail_range(3 * MiB + 8 * KiB, 4 * KiB, 5, 3);  // copy and trim fail; a later retry reads
    const auto path = (dir / "changed.img").string();
    target::CloneOptions no_retries;
    no_retries.retries = 0;
    ASSERT_EQ(clone(src, path, no_retries).code, CloneCode::Unreadable);

    auto image = testkit::read_file_bytes(path);
    image[3 * MiB + 100] ^= 0x55;  // a rescued byte of the partly read block
    testkit::write_file_bytes(path, image);
    const auto r = clone(src, path);
    EXPECT_EQ(r.code, CloneCode::ImageChanged) << r.message;
    EXPECT_EQ(r.status(), OperationStatus::VerificationFailed);
    EXPECT_EQ(r.differing_blocks, (std::vector<std::uint64_t>{3 * MiB}));
    EXPECT_EQ(r.message,
              "The image was changed since the last run: the 1 MiB block at offset 3145728 no longer holds what was "
              "read into it. Move the image, its map and its digest file away to clone afresh.");
}

// The map and its copy in the digest file: a map file torn by a crash while it was rewritten is
// no loss, the copy holds it; a map without its digest file, or with one of another clone, is
// refused, and nothing is written.
TEST_F(CloneRescueTest, ATornMapIsTakenFromItsCopyAndAMapWithoutDigestsIsRefused) {
    const auto bytes = testkit::pseudo_random_bytes(4 * MiB, 56);
    testkit::MemoryBlockSource mem(bytes);
    testkit::FaultInjectingBlockSource src(mem);
    src.stop_after(3);
    const auto path = (dir / "torn.img").string();
    target::CloneOptions options;
    options.stop = [&] { return src.stop_requested(); };
    ASSERT_EQ(clone(src, path, options).code, CloneCode::Cancelled);
    const std::string map_text = text_of(path + ".map");
    testkit::write_file_bytes(path + ".map", std::vector<std::uint8_t>(map_text.begin(), map_text.begin() + 200));
    testkit::FaultInjectingBlockSource again(mem);
    const auto resumed = clone(again, path);
    EXPECT_EQ(resumed.status(), OperationStatus::Success) << resumed.message;
    EXPECT_EQ(resumed.runs, 2u);
    EXPECT_TRUE(testkit::read_file_bytes(path) == bytes);

    fs::rename(dir / "torn.img.digests", dir / "kept.digests");
    const auto before = text_of(path + ".map");
    auto r = clone(again, path);
    EXPECT_EQ(r.code, CloneCode::MapWithoutDigests) << r.message;
    EXPECT_NE(r.message.find("has no digest file beside it (" + path + ".digests), so what earlier runs read cannot "
                             "be verified"),
              std::string::npos)
        << r.message;
    EXPECT_EQ(text_of(path + ".map"), before);

    // The digest file of a clone of another source.
    const auto other_bytes = testkit::pseudo_random_bytes(4 * MiB, 57);
    testkit::MemoryBlockSource other(other_bytes);
    const auto other_path = (dir / "other.img").string();
    target::CloneOptions other_identity;
    other_identity.identity = dal::SourceIdentity{4 * MiB, 512, true, "", "", "other", "y"};
    ASSERT_EQ(clone(other, other_path, other_identity).status(), OperationStatus::Success);
    fs::copy_file(dir / "other.img.digests", dir / "torn.img.digests");
    r = clone(again, path);
    EXPECT_EQ(r.code, CloneCode::OtherSource) << r.message;
    EXPECT_TRUE(testkit::read_file_bytes(path) == bytes);
}
