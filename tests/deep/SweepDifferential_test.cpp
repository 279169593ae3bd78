// The piece sweep against the block-by-block reference sweep: for random images with planted
// files, headers straddling pieces, blocks, defects, the resume point and stop_offset, failing
// blocks and short reads, resumes from checkpoints, and several piece sizes, thread counts and
// windows, both give the same result field by field, the same on_file_found calls in the same
// order and the same final checkpoint text.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/BlockSize.h"
#include "deep/DeepScanCheckpoint.h"
#include "deep/PieceSweep.h"
#include "tests/deep/DeepScanFixtures.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/ReferenceSweep.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::scan {
namespace {

using namespace testkit::deep;
using testkit::FaultInjectingBlockSource;
using testkit::MemoryBlockSource;
using testkit::TempDir;

constexpr std::uint64_t kPiece = 64 * 1024;  // the piece size of most cases: many pieces per image

struct Fault {
    enum Kind { Fail, Short } kind;
    std::uint64_t offset;
    std::uint64_t length = 1;
};

struct SweepRun {
    DeepScanResult result;
    std::vector<CarvedFile> found;
    std::string checkpoint;  // final text; empty without a checkpoint
};

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the checkpoints of these sweeps record of their source (given, so that it is not read).
dal::SourceIdentity identity_of(std::uint64_t size, std::uint32_t sector) {
    return dal::SourceIdentity{size, sector, true, "", "", "differential.img", "given"};
}

// One sweep of image with the faults, through `sweep`, optionally resuming from a copy of
// `checkpoint_seed` (a checkpoint text) and writing the checkpoint in `dir`.
template <typename Sweep>
SweepRun run(Sweep&& sweep, const Bytes& image, const std::vector<Fault>& faults, DeepScanOptions options,
             const TempDir& dir, const std::string& name, const std::string* checkpoint_seed, std::uint32_t sector) {
    MemoryBlockSource memory(image, sector);
    FaultInjectingBlockSource source(memory);
    for (const Fault& f : faults) {
        if (f.kind == Fault::Fail) source.fail_range(f.offset, f.length, 5);
        else source.short_read_at(f.offset);
    }
    SweepRun out;
    options.on_file_found = [&](const CarvedFile& f) { out.found.push_back(f); };
    if (checkpoint_seed) {
        options.source_identity = identity_of(image.size(), sector);
        options.checkpoint_path = (dir / name).string();
        std::ofstream(dir / name, std::ios::binary) << *checkpoint_seed;
    }
    out.result = sweep(options, source);
    if (checkpoint_seed) out.checkpoint = read_text(dir / name);
    return out;
}

void expect_same(const SweepRun& fast, const SweepRun& reference) {
    EXPECT_EQ(fast.result.status, reference.result.status);
    EXPECT_EQ(fast.result.bytes_swept, reference.result.bytes_swept);
    EXPECT_EQ(fast.result.bytes_total, reference.result.bytes_total);
    EXPECT_EQ(fast.result.carved, reference.result.carved);
    EXPECT_EQ(fast.result.defects, reference.result.defects);
    EXPECT_EQ(fast.found, reference.found);
    EXPECT_EQ(fast.checkpoint, reference.checkpoint);
}

struct Layout {
    std::uint64_t piece_size;
    std::size_t threads;
    std::size_t window;
    std::size_t reads_in_flight = 0;
    bool on_calling_thread = false;
};

const Layout kLayouts[] = {
    {kPiece, 3, 4},       // look-aheads reach past the window
    {kPiece, 1, 1},       // no reading ahead at all
    {kBlockSize, 2, 16},  // pieces of one block
    {0, 0, 0},            // the defaults: the whole image is one piece
    {3 * kBlockSize, 4, 2},
    {kPiece, 4, 6, 1},  // reads one after another in offset order, headers found in parallel
    {kBlockSize, 3, 8, 2},
    {kPiece, 0, 3, 0, true},  // read and matched on the carving thread
    {kBlockSize, 0, 1, 0, true},
};

// Compares the sweeps for every layout; `options` carries stop_offset and retries.
void compare_all(const Bytes& image, const std::vector<Fault>& faults, const DeepScanOptions& options,
                 const std::string* checkpoint_seed = nullptr, std::uint32_t sector = 512) {
    TempDir dir;
    const SweepRun reference = run(testkit::reference_sweep_source, image, faults, options, dir, "reference",
                                   checkpoint_seed, sector);
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(::testing::Message()
                     << "piece " << l.piece_size << " threads " << l.threads << " window " << l.window << " reads "
                     << l.reads_in_flight << (l.on_calling_thread ? " on the calling thread" : ""));
        DeepScanOptions o = options;
        o.piece_size = l.piece_size;
        o.read_threads = l.threads;
        o.pieces_in_memory = l.window;
        o.reads_in_flight = l.reads_in_flight;
        o.read_on_calling_thread = l.on_calling_thread;
        const SweepRun fast = run(sweep_source, image, faults, o, dir, "fast", checkpoint_seed, sector);
        expect_same(fast, reference);
    }
}

Bytes png_bytes(std::size_t length) {
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    b.resize(length - 8, 0x44);
    append(b, {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    return b;
}
// Rows with neither footer nor length field: their carve ends at the next candidate start.
Bytes seven_zip_bytes(std::size_t length) {
    Bytes b = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    b.resize(length, 0x55);
    return b;
}
Bytes sqlite_bytes(std::size_t length) {
    Bytes b = text_bytes("SQLite format 3");
    b.push_back(0);
    b.resize(length, 0x66);
    return b;
}

// A pseudo-random image (which holds chance hits of the short headers) with files planted at
// fixed places and a header straddling each boundary that matters for pieces of kPiece bytes.
Bytes mixed_image(std::size_t size, std::uint64_t seed) {
    Bytes image = testkit::pseudo_random_bytes(size, seed);
    plant(image, 1000, jpeg_bytes(5000));
    plant(image, 20000, seven_zip_bytes(3000));  // capped: ends at the next candidate
    plant(image, 40000, wav_bytes(6000 - 8, 6000));
    plant(image, kPiece - 3, png_bytes(900));                    // header across the first piece boundary
    plant(image, 2 * kPiece - 1, jpeg_bytes(2000));              // only its first byte before the boundary
    plant(image, 2 * kPiece + 4096 - 7, zip_bytes(8, 3000, 4));  // across a block boundary
    plant(image, 3 * kPiece + 100, sqlite_bytes(100));           // capped; the next candidate is pieces on
    plant(image, 9 * kPiece - 10, seven_zip_bytes(50));          // capped, its successor across a boundary
    plant(image, 9 * kPiece + 60, png_bytes(300));
    // A candidate start straddling a piece boundary, found by a look-ahead.
    plant(image, 12 * kPiece + 500, seven_zip_bytes(64));
    plant(image, 13 * kPiece - 2, jpeg_bytes(700));
    return image;
}

TEST(SweepDifferential, CleanImagesMatchTheReference) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const Bytes image = mixed_image(16 * kPiece + 3 * 512 + (seed == 3 ? 100 : 0), seed);
        compare_all(image, {}, builtin_options());
    }
    // 4096-byte sectors.
    compare_all(mixed_image(16 * kPiece, 4), {}, builtin_options(), nullptr, 4096);
}

TEST(SweepDifferential, FailingBlocksAndShortReadsMatchTheReference) {
    const Bytes image = mixed_image(16 * kPiece, 7);
    const std::vector<std::vector<Fault>> cases = {
        {{Fault::Fail, kPiece - 2}},               // the block holding a straddling header's start
        {{Fault::Fail, kPiece + 10}},              // ... its end
        {{Fault::Fail, 1000 + 4096}},              // inside a carved file: the footer read fails
        {{Fault::Fail, 20000 + 3000 + 10, 8192}},  // in a capped carve's look-ahead
        {{Fault::Short, 2 * kPiece + 2048}},       // a short read before a straddling header
        {{Fault::Short, 9 * kPiece - 512}, {Fault::Fail, 12 * kPiece}},
        {{Fault::Fail, 0, 16 * kPiece}},  // nothing reads
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        for (std::int32_t retries : {2, 0}) {
            auto options = builtin_options();
            options.retries = retries;
            compare_all(image, cases[i], options);
        }
    }
}

TEST(SweepDifferential, StopOffsetsMatchTheReference) {
    const Bytes image = mixed_image(16 * kPiece, 9);
    for (std::uint64_t stop : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4096}, kPiece - 1, kPiece, kPiece + 1,
                               9 * kPiece - 5, 16 * kPiece - 1, 16 * kPiece, 100 * kPiece}) {
        SCOPED_TRACE(stop);
        auto options = builtin_options();
        options.stop_offset = stop;
        compare_all(image, {{Fault::Fail, 5 * kPiece}}, options);
    }
}

// A first run up to stop_offset leaves a checkpoint (the same from both sweeps); both then
// resume from that record, including resume points inside a block and inside a header.
TEST(SweepDifferential, ResumesFromCheckpointsMatchTheReference) {
    const Bytes image = mixed_image(16 * kPiece, 11);
    const std::vector<Fault> faults = {{Fault::Fail, 6 * kPiece + 100}};
    for (std::uint64_t stop : {kPiece, 2 * kPiece + 4096, 9 * kPiece}) {
        SCOPED_TRACE(stop);
        auto first = builtin_options();
        first.stop_offset = stop;
        const std::string empty;
        compare_all(image, faults, first, &empty);

        TempDir dir;
        const SweepRun seed = run(testkit::reference_sweep_source, image, faults, first, dir, "seed", &empty, 512);
        ASSERT_EQ(seed.result.status, DeepScanStatus::LimitReached);
        compare_all(image, faults, builtin_options(), &seed.checkpoint);
    }
    // Resume points the sweep itself never leaves: inside a block, inside a straddling header.
    for (std::uint64_t at : {std::uint64_t{5000}, kPiece - 1, kPiece + 2, 2 * kPiece + 1}) {
        SCOPED_TRACE(at);
        const std::string record = checkpoint_text(identity_of(image.size(), 512), at, {});
        compare_all(image, faults, builtin_options(), &record);
    }
}

// Files made by real tools, planted at sector offsets into a random image larger than a few
// default pieces.
TEST(SweepDifferential, RealFilesMatchTheReference) {
    TARNVIK_REQUIRE_TOOLS("convert", "sox", "zip", "sqlite3", "xz");
    TempDir dir;
    const auto q = [&](const char* name) { return testkit::shell_quote((dir / name).string()); };
    ASSERT_TRUE(testkit::run_or_fail("convert -size 300x200 -seed 1 plasma:fractal -quality 80 " + q("a.jpg")));
    ASSERT_TRUE(testkit::run_or_fail("convert -size 120x90 -seed 2 plasma:fractal " + q("b.png")));
    ASSERT_TRUE(testkit::run_or_fail("convert -size 64x64 -seed 3 plasma: " + q("c.gif")));
    ASSERT_TRUE(testkit::run_or_fail("convert -size 64x64 -seed 4 plasma: " + q("d.bmp")));
    ASSERT_TRUE(testkit::run_or_fail("sox -n -r 8000 -c 1 " + q("e.wav") + " synth 0.5 sine 440"));
    ASSERT_TRUE(testkit::run_or_fail("sqlite3 " + q("f.sqlite") + " 'create table t(x); insert into t values(1);'"));
    ASSERT_TRUE(testkit::run_or_fail("seq 1 5000 | xz > " + q("g.xz")));
    ASSERT_TRUE(
        testkit::run_or_fail("cd " + testkit::shell_quote(dir.path().string()) + " && zip -q h.zip b.png e.wav"));

    Bytes image = testkit::pseudo_random_bytes(9 * 1024 * 1024 + 512, 77);
    std::uint64_t at = 4096 * 3;
    const std::uint64_t boundary = 4 * 1024 * 1024;
    for (const char* name : {"a.jpg", "b.png", "c.gif", "d.bmp", "e.wav", "f.sqlite", "g.xz", "h.zip"}) {
        const Bytes file = testkit::read_file_bytes(dir / name);
        if (at + file.size() > image.size()) break;
        plant(image, at, file);
        at += (file.size() / 512 + 3) * 512;
    }
    plant(image, boundary - 2, testkit::read_file_bytes(dir / "a.jpg"));  // across the first default piece
    plant(image, 2 * boundary - 512, testkit::read_file_bytes(dir / "g.xz"));
    compare_all(image, {{Fault::Fail, boundary + 40960}}, builtin_options());
}

}  // namespace
}  // namespace tarnvik::scan
