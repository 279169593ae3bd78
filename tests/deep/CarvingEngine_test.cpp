// The carving procedure: where a file starts, which rows claim it, and how its length is bounded
// (footer, length field, cap, next candidate), with the ZIP and JPEG refinements and the guards
// against out-of-bounds data and overflowing arithmetic.
#include "deep/CarvingEngine.h"

#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "deep/AlignedRead.h"
#include "tests/deep/DeepScanFixtures.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::scan {
namespace {

using namespace testkit::deep;
constexpr std::uint64_t kMiB = 1ULL << 20;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
using LS = LengthSource;

struct SweepCase {
    const char* name;
    std::uint64_t image_size;
    std::function<void(Bytes&)> build;
    std::vector<CarvedFile> expected;
};

// Sweeps of a zero-filled image with the built-in table; zeros form no header.
TEST(CarveAt, BuiltinRowsOnPlantedFiles) {
    const Bytes riff_wave = wav_bytes(36, 44);
    // clang-format off
    const SweepCase cases[] = {
        {"jpeg ended by its footer", 1 * kMiB, [](Bytes& b) { plant(b, 0, jpeg_bytes(100000)); },
         {carved("jpeg", ".jpg", 0, 100000, true, LS::Footer)}},
        {"jpeg without footer runs to the end of the source", 1 * kMiB,
         [](Bytes& b) { plant(b, 4096, Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}); },
         {carved("jpeg", ".jpg", 4096, 1 * kMiB - 4096, false, LS::MaxSize)}},
        {"jpeg without footer is capped at 20 MiB", 21 * kMiB,
         [](Bytes& b) { plant(b, 512, Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10}); },
         {carved("jpeg", ".jpg", 512, 20 * kMiB, false, LS::MaxSize)}},
        {"jpeg starting FF D8 FF DB is no row's", 64 * 1024,
         [](Bytes& b) { plant(b, 0, Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x10, 0xFF, 0xD9}); }, {}},
        {"wav length from its size field", 1 * kMiB, [&](Bytes& b) { plant(b, 8192, riff_wave); },
         {carved("wav", ".wav", 8192, 44, false, LS::SizeField)}},
        {"wav size field below the minimum is unusable", 1 * kMiB, [](Bytes& b) { plant(b, 8192, wav_bytes(2, 44)); },
         {carved("wav", ".wav", 8192, 1 * kMiB - 8192, false, LS::MaxSize, true)}},
        {"wav size field beyond the source is unusable", 64 * 1024,
         [](Bytes& b) { plant(b, 0, wav_bytes(64 * 1024, 44)); },
         {carved("wav", ".wav", 0, 64 * 1024, false, LS::MaxSize, true)}},
        {"riff webp and avi rows are tried first, wav claims it", 64 * 1024,
         [](Bytes& b) { plant(b, 100, wav_bytes(1000, 64)); },
         {carved("wav", ".wav", 100, 1008, false, LS::SizeField)}},
        {"second jpeg inside the first is skipped, one right after is not", 64 * 1024,
         [](Bytes& b) {
             plant(b, 0, jpeg_bytes(1000));
             plant(b, 500, Bytes{0xFF, 0xD8, 0xFF, 0xE0});
             plant(b, 1000, jpeg_bytes(200));
         },
         {carved("jpeg", ".jpg", 0, 1000, true, LS::Footer), carved("jpeg", ".jpg", 1000, 200, true, LS::Footer)}},
        {"ftyp at offset 3 would start before the source", 64 * 1024,
         [](Bytes& b) { plant(b, 3, text_bytes("ftypisom")); }, {}},
        {"ftyp at offset 4 starts a file at 0, by its brand", 64 * 1024,
         [](Bytes& b) { plant(b, 4, text_bytes("ftypmp42")); },
         {carved("mp4", ".mp4", 0, 64 * 1024, false, LS::MaxSize)}},
        {"ftyp with an unknown brand is not carved", 64 * 1024,
         [](Bytes& b) { plant(b, 4, text_bytes("ftypabcd")); }, {}},
        {"secondary bytes beyond the end of the source", 4096,
         [](Bytes& b) { plant(b, 4096 - 10, text_bytes("FORM\0\0\0\0AI")); }, {}},
        {"zip of an unknown method is not recognised", 64 * 1024, [](Bytes& b) { plant(b, 0, zip_bytes(99, 100, 0)); }, {}},
        {"zip of method 8 takes in its whole end record and comment", 64 * 1024,
         [](Bytes& b) { plant(b, 0, zip_bytes(8, 100, 7)); },
         {carved("zip", ".zip", 0, 100 + 22 + 7, true, LS::Footer)}},
        {"zip comment cut by the end of the source", 4096,
         [](Bytes& b) { plant(b, 4096 - 130, zip_bytes(0, 100, 0)); b[4096 - 9] = 0xFF; b[4096 - 8] = 0x00; },
         {carved("zip", ".zip", 4096 - 130, 130, true, LS::Footer)}},
        {"iso volume descriptor too near the start", 64 * 1024, [](Bytes& b) { plant(b, 32768, text_bytes("CD001")); }, {}},
        {"iso volume descriptor at 32769 starts a file at 0", 64 * 1024,
         [](Bytes& b) { plant(b, 32768, iso_descriptor_bytes(1000)); },  // a volume longer than the source
         {carved("iso", ".iso", 0, 64 * 1024, false, LS::MaxSize)}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image(c.image_size, 0);
        c.build(image);
        EXPECT_EQ(sweep_image(image).carved, c.expected);
    }
}

// A length guessed from the cap ends at the next place where some row's file could start, so
// one footerless file does not hide every file behind it.
TEST(CarveAt, CappedLengthEndsAtTheNextCandidateStart) {
    const Bytes xz = {0xFD, '7', 'z', 'X', 'Z', 0x00};
    // clang-format off
    const SweepCase cases[] = {
        {"xz followed by a jpeg", 256 * 1024,
         [&](Bytes& b) { plant(b, 0, xz); plant(b, 8192, jpeg_bytes(3000)); },
         {carved("xz", ".xz", 0, 8192, false, LS::MaxSize), carved("jpeg", ".jpg", 8192, 3000, true, LS::Footer)}},
        {"a header whose secondary bytes are wrong is no candidate", 64 * 1024,
         [&](Bytes& b) { plant(b, 0, xz); plant(b, 4096, Bytes{0xFF, 0xD8, 0xFF, 0x00}); },
         {carved("xz", ".xz", 0, 64 * 1024, false, LS::MaxSize)}},
        {"a candidate far behind its header (iso) still ends an earlier file", 128 * 1024,
         [&](Bytes& b) {
             plant(b, 0, xz);
             plant(b, 8192, jpeg_bytes(3000));           // found first by the look-ahead, at 8194
             plant(b, 4096 + 32768, iso_descriptor_bytes(1000));  // its file starts at 4096, found at 36874
         },
         {carved("xz", ".xz", 0, 4096, false, LS::MaxSize), carved("jpeg", ".jpg", 8192, 3000, true, LS::Footer),
          carved("iso", ".iso", 4096, 4096, false, LS::MaxSize)}},  // up to the jpeg
        {"a file with an unusable size field ends at the next candidate too", 64 * 1024,
         [&](Bytes& b) { plant(b, 0, wav_bytes(2, 44)); plant(b, 1000, jpeg_bytes(100)); },
         {carved("wav", ".wav", 0, 1000, false, LS::MaxSize, true), carved("jpeg", ".jpg", 1000, 100, true, LS::Footer)}},
        {"a candidate two bytes after the start", 64 * 1024,
         [&](Bytes& b) { plant(b, 0, xz); plant(b, 6, text_bytes("ftypmp42")); },  // the mp4 starts at 2
         {carved("xz", ".xz", 0, 2, false, LS::MaxSize), carved("mp4", ".mp4", 2, 64 * 1024 - 2, false, LS::MaxSize)}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image(c.image_size, 0);
        c.build(image);
        EXPECT_EQ(sweep_image(image).carved, c.expected);
    }
}

// JPEG footer search begins at the first start-of-scan marker, past an EXIF thumbnail.
TEST(CarveAt, JpegFooterSearchSkipsTheMarkerSegments) {
    // SOI, APP1 holding a whole thumbnail JPEG, DQT, SOS, scan data, EOI.
    Bytes thumb = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x01, 0x02, 0xFF, 0xDA, 0x00, 0x02, 0x55, 0xFF, 0xD9};
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    append(app1, thumb);
    Bytes photo = {0xFF, 0xD8, 0xFF, 0xE1};
    const std::uint16_t len = static_cast<std::uint16_t>(app1.size() + 2);
    photo.push_back(static_cast<std::uint8_t>(len >> 8));
    photo.push_back(static_cast<std::uint8_t>(len & 0xFF));
    append(photo, app1);
    append(photo, {0xFF, 0xDB, 0x00, 0x03, 0x07, 0xFF, 0xDA, 0x00, 0x02});
    photo.resize(photo.size() + 5000, 0x44);
    append(photo, {0xFF, 0xD9});

    Bytes image(64 * 1024, 0);
    plant(image, 4096, photo);
    EXPECT_EQ(sweep_image(image).carved, (std::vector{carved("jpeg", ".jpg", 4096, photo.size(), true, LS::Footer)}));

    // A broken segment chain (the DQT length points at bytes that are no marker) falls back to
    // searching right after the header, which stops at the thumbnail's end.
    Bytes broken = photo;
    broken[6 + app1.size() + 3] = 0x09;
    plant(image, 4096, broken);
    const auto thumb_end = 4 + 2 + 6 + thumb.size();
    EXPECT_EQ(sweep_image(image).carved, (std::vector{carved("jpeg", ".jpg", 4096, thumb_end, true, LS::Footer)}));
}

// The footer window is read in pieces; a footer across a piece boundary is still found, and a
// failing piece ends the search.
TEST(CarveAt, FooterSearchInPieces) {
    const Bytes iend = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    const Bytes png_head = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const std::uint64_t size = 2 * kMiB;
    for (std::uint64_t footer_at : {kFooterPieceSize + 8 - 4, kFooterPieceSize + 8 - 7, kFooterPieceSize + 8,
                                    2 * kFooterPieceSize + 8 - 8 - 1, 3 * kFooterPieceSize}) {
        Bytes image(size, 0);
        plant(image, 0, png_head);
        plant(image, footer_at, iend);
        EXPECT_EQ(sweep_image(image).carved, (std::vector{carved("png", ".png", 0, footer_at + 8, true, LS::Footer)}))
            << footer_at;
    }

    // The footer lies in a piece that cannot be read: no footer, and the length falls back to
    // the cap. The fault hits only the first request, the carve's footer piece: the carve runs
    // while the first block is swept, long before the sweep reaches that block.
    Bytes image(size, 0);
    plant(image, 0, png_head);
    plant(image, 1 * kMiB + 100, iend);
    testkit::MemoryBlockSource memory(image);
    testkit::FaultInjectingBlockSource faulty(memory);
    faulty.fail_range(1 * kMiB, 4096, 5, 1);  // only the carve's read fails; the sweep's block reads fine
    auto options = block_by_block(builtin_options());
    const auto r = sweep_source(options, faulty);
    EXPECT_EQ(r.carved, (std::vector{carved("png", ".png", 0, size, false, LS::MaxSize)}));
    EXPECT_TRUE(r.defects.empty());
}

// carve_at on its own, with rows made to reach the limits of the arithmetic.
class CarveAtRow : public ::testing::Test {
protected:
    std::vector<CarvedFile> carve(const FileSignature& row, const Bytes& image, std::uint64_t end,
                                  const std::function<void(testkit::FaultInjectingBlockSource&)>& faults = {}) {
        std::vector<FileSignature> rows{row};
        SignatureMatcher matcher(rows);
        CarvedRangeList ranges;
        testkit::MemoryBlockSource memory(image);
        testkit::FaultInjectingBlockSource source(memory);
        if (faults) faults(source);
        DeepScanResult result;
        CarveContext ctx{rows, matcher, ranges, image.size(), source, 512, result, {}, {}};
        carve_at(ctx, 0, end);
        carve_at(ctx, 1, end);  // no such row: ignored
        return result.carved;
    }
    static FileSignature base() {
        FileSignature s;
        s.name = "t";
        s.extension = ".t";
        s.header = {0xAB, 0xCD};
        s.max_size = kMax;
        s.footer_inclusive = true;
        return s;
    }
};

TEST_F(CarveAtRow, GuardsAgainstOverflowAndOutOfBoundsData) {
    Bytes image(8192, 0);
    plant(image, 1000, Bytes{0xAB, 0xCD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const std::uint64_t end = 1001;
    struct Case {
        const char* name;
        std::function<void(FileSignature&)> change;
        std::vector<CarvedFile> expected;
    };
    const auto whole = carved("t", ".t", 1000, 8192 - 1000, false, LS::MaxSize);
    const auto unusable = carved("t", ".t", 1000, 8192 - 1000, false, LS::MaxSize, true);
    // clang-format off
    const Case cases[] = {
        {"largest max_size is capped by the source", [](FileSignature&) {}, {whole}},
        {"header offset beyond the match start", [](FileSignature& s) { s.header_offset = 1001; }, {}},
        {"header offset up to the match start", [](FileSignature& s) { s.header_offset = 1000; },
         {carved("t", ".t", 0, 8192, false, LS::MaxSize)}},
        {"secondary offset that overflows", [](FileSignature& s) { s.secondary_offset = kMax; s.secondary = {0}; }, {}},
        {"secondary beyond the source", [](FileSignature& s) { s.secondary_offset = 7192; s.secondary = {0}; }, {}},
        {"size field position that overflows",
         [](FileSignature& s) { s.size_field_offset = kMax - 10; s.size_field_width = 4; }, {unusable}},
        {"size field beyond the source", [](FileSignature& s) { s.size_field_offset = 7190; s.size_field_width = 4; },
         {unusable}},
        {"positive adjustment that overflows",
         [](FileSignature& s) { s.size_field_offset = 2; s.size_field_width = 8; s.size_adjust = 1; }, {unusable}},
        {"negative adjustment larger than the value",
         [](FileSignature& s) { s.size_field_offset = 10; s.size_field_width = 4; s.size_adjust = -1; }, {unusable}},
        {"most negative adjustment",
         [](FileSignature& s) {
             s.size_field_offset = 2; s.size_field_width = 8; s.size_adjust = std::numeric_limits<std::int64_t>::min();
         },
         {unusable}},
        {"length from a big-endian field", [](FileSignature& s) {
             s.size_field_offset = 2; s.size_field_width = 2; s.size_field_big_endian = true; s.size_adjust = -65000;
         }, {carved("t", ".t", 1000, 535, false, LS::SizeField)}},
        {"field length above size_max", [](FileSignature& s) {
             s.size_field_offset = 2; s.size_field_width = 2; s.size_adjust = -65000; s.size_max = 534;
         }, {unusable}},
        {"field length below size_min", [](FileSignature& s) {
             s.size_field_offset = 2; s.size_field_width = 2; s.size_adjust = -65000; s.size_min = 536;
         }, {unusable}},
        {"field width above 8 means no field", [](FileSignature& s) { s.size_field_offset = 2; s.size_field_width = 9; },
         {whole}},
        {"max_size 0 carves nothing", [](FileSignature& s) { s.max_size = 0; }, {}},
        {"footer not inclusive", [](FileSignature& s) { s.footer = {0xFF, 0xFF}; s.footer_inclusive = false; },
         {carved("t", ".t", 1000, 2, true, LS::Footer)}},
        {"footer and a size field: the field wins, the footer is still noted", [](FileSignature& s) {
             s.footer = {0xFF, 0xFF}; s.size_field_offset = 2; s.size_field_width = 2; s.size_field_big_endian = true;
             s.size_adjust = -65000;
         }, {carved("t", ".t", 1000, 535, true, LS::SizeField)}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileSignature row = base();
        c.change(row);
        EXPECT_EQ(carve(row, image, end), c.expected);
    }
}

TEST_F(CarveAtRow, HitsThatCannotStartAFile) {
    Bytes image(4096, 0);
    plant(image, 0, Bytes{0xAB, 0xCD});
    EXPECT_TRUE(carve(base(), image, 0).empty());     // end + 1 below the header length
    EXPECT_TRUE(carve(base(), image, 4096).empty());  // end beyond the source
    EXPECT_EQ(carve(base(), image, 1).size(), 1u);
}

// The JPEG and ZIP refinements follow the row's refinement field, whatever its bytes: a row
// with another header or footer still gets the refinement it names, and a row with the bytes of
// the built-in JPEG or ZIP rows but no refinement gets none.
TEST_F(CarveAtRow, RefinementsFollowTheFieldNotTheBytes) {
    // From 1000: the header, an APP1 segment holding a thumbnail's end (FF D9), the start of
    // the scan at 1010 and the photo's own end at 1020.
    const auto jpeg_like = [](const Bytes& header) {
        Bytes image(8192, 0);
        plant(image, 1000, header);
        plant(image, 1002, Bytes{0xFF, 0xE1, 0x00, 0x06, 0xFF, 0xD9, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x02});
        plant(image, 1014, Bytes(6, 0x44));
        plant(image, 1020, Bytes{0xFF, 0xD9});
        return image;
    };
    // From 1000: the header, the footer at 1010, then an 18-byte record rest whose last two
    // bytes give a comment of 5 bytes.
    const auto zip_like = [](const Bytes& footer) {
        Bytes image(8192, 0);
        plant(image, 1000, Bytes{0xAB, 0xCD});
        plant(image, 1010, footer);
        plant(image, 1010 + footer.size() + 16, Bytes{0x05, 0x00});
        return image;
    };
    const Bytes jpeg_header = {0xFF, 0xD8}, other_header = {0xAB, 0xCD};
    const Bytes zip_footer = {0x50, 0x4B, 0x05, 0x06}, other_footer = {0xEE, 0xEF};
    struct Case {
        const char* name;
        Bytes image;
        Bytes header;
        Bytes footer;
        CarveRefinement refinement;
        std::uint64_t length;
    };
    const Case cases[] = {
        {"jpeg refinement, jpeg bytes", jpeg_like(jpeg_header), jpeg_header, {0xFF, 0xD9}, CarveRefinement::Jpeg, 22},
        {"jpeg refinement, other header",
         jpeg_like(other_header),
         other_header,
         {0xFF, 0xD9},
         CarveRefinement::Jpeg,
         22},
        {"jpeg bytes, no refinement: the thumbnail's end",
         jpeg_like(jpeg_header),
         jpeg_header,
         {0xFF, 0xD9},
         CarveRefinement::None,
         8},
        {"zip refinement, zip footer", zip_like(zip_footer), other_header, zip_footer, CarveRefinement::Zip,
         14 + 18 + 5},
        {"zip refinement, other footer", zip_like(other_footer), other_header, other_footer, CarveRefinement::Zip,
         12 + 18 + 5},
        {"zip footer, no refinement", zip_like(zip_footer), other_header, zip_footer, CarveRefinement::None, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileSignature row = base();
        row.header = c.header;
        row.footer = c.footer;
        row.refinement = c.refinement;
        EXPECT_EQ(carve(row, c.image, 1001), (std::vector{carved("t", ".t", 1000, c.length, true, LS::Footer)}));
    }
}

TEST(CarveAtContext, RangesFromEarlierCarvesAndIdenticalRows) {
    // Two rows with one header and both passing: the earlier row claims the start.
    auto first = builtin_signatures()[2];
    auto second = first;
    second.name = "png-again";
    std::vector<FileSignature> rows{first, second};
    SignatureMatcher matcher(rows);
    Bytes image(64 * 1024, 0);
    plant(image, 0, Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    plant(image, 20000, Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    testkit::MemoryBlockSource source(image);
    CarvedRangeList ranges;
    ranges.add(19990, 100);  // as restored from a checkpoint
    DeepScanResult result;
    std::vector<CarvedFile> reported;
    int checkpoints = 0;
    CarveContext ctx{rows,
                     matcher,
                     ranges,
                     image.size(),
                     source,
                     512,
                     result,
                     [&](const CarvedFile& f) { reported.push_back(f); },
                     [&] { ++checkpoints; }};
    for (std::size_t row : {0, 1}) carve_at(ctx, row, 7);
    for (std::size_t row : {0, 1}) carve_at(ctx, row, 20007);
    const std::vector expected{carved("png", ".png", 0, 16, true, LS::Footer)};
    EXPECT_EQ(result.carved, expected);
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(checkpoints, 1);
    EXPECT_TRUE(ranges.contains(15));
    EXPECT_FALSE(ranges.contains(16));
}

TEST_F(CarveAtRow, FailedReadsDropTheCandidateOrTheField) {
    Bytes image(8192, 0);
    plant(image, 1000, Bytes{0xAB, 0xCD, 0x00, 0x10});  // big-endian length 16 at offset 2
    plant(image, 3000, Bytes{0x5A});                    // secondary byte, in another sector
    FileSignature row = base();
    row.secondary_offset = 2000;
    row.secondary = {0x5A};
    row.size_field_offset = 2;
    row.size_field_width = 2;
    row.size_field_big_endian = true;
    EXPECT_EQ(carve(row, image, 1001), (std::vector{carved("t", ".t", 1000, 16, false, LS::SizeField)}));
    EXPECT_TRUE(carve(row, image, 1001, [](auto& f) { f.fail_range(3000, 1); }).empty());
    EXPECT_EQ(carve(row, image, 1001, [](auto& f) { f.fail_range(1002, 2, 5, 1); }),
              (std::vector{carved("t", ".t", 1000, 8192 - 1000, false, LS::MaxSize, true)}));
}

TEST(AlignedReadTest, ReadsWholeSectorsAndKeepsTheRequestedPart) {
    Bytes image = testkit::pseudo_random_bytes(10000, 7);
    testkit::MemoryBlockSource memory(image, 512);
    testkit::FaultInjectingBlockSource faulty(memory);
    const auto r = read_aligned(faulty, 700, 1000, 512);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.end()), Bytes(image.begin() + 700, image.begin() + 1700));
    ASSERT_EQ(faulty.requests().size(), 1u);
    EXPECT_EQ(faulty.requests()[0].offset, 512u);
    EXPECT_EQ(faulty.requests()[0].length, 1536u);
    // Past the end: short, no failure.
    const auto tail = read_aligned(faulty, 9990, 100, 512).bytes;
    EXPECT_EQ(Bytes(tail.begin(), tail.end()), Bytes(image.begin() + 9990, image.end()));
    EXPECT_TRUE(read_aligned(faulty, 20000, 100, 512).bytes.empty());

    faulty.fail_range(4096, 512, 61, 2);
    faulty.clear_requests();
    const auto retried = read_aligned_with_retries(faulty, 4096, 100, 512, 2);
    EXPECT_FALSE(retried.failed);
    EXPECT_EQ(faulty.request_count(), 3u);
    faulty.fail_range(8192, 512, 61);
    const auto failed = read_aligned_with_retries(faulty, 8192, 100, 512, 1);
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(failed.error_code, 61u);
    faulty.clear_requests();
    EXPECT_TRUE(read_aligned_with_retries(faulty, 0, 100, 512, -1).bytes.empty());
    EXPECT_EQ(faulty.request_count(), 0u);
}

}  // namespace
}  // namespace tarnvik::scan
