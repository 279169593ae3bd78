// The signature matcher: complete transitions, output order, and how the sweep feeds it across
// block boundaries and unreadable blocks.
#include "deep/SignatureMatcher.h"

#include <gtest/gtest.h>

#include "tests/deep/DeepScanFixtures.h"
#include "tests/support/FaultInjectingBlockSource.h"

namespace tarnvik::scan {
namespace {

using namespace testkit::deep;

// Every hit of the matcher over text, as (end position, row).
std::vector<std::pair<std::size_t, std::uint32_t>> hits(const SignatureMatcher& m, const Bytes& text) {
    std::vector<std::pair<std::size_t, std::uint32_t>> out;
    std::int32_t s = SignatureMatcher::kRoot;
    for (std::size_t i = 0; i < text.size(); ++i) {
        s = m.next(s, text[i]);
        for (auto row : m.outputs(s)) out.emplace_back(i, row);
    }
    return out;
}

FileSignature header_row(const std::string& header) {
    FileSignature s;
    s.name = header;
    s.header = text_bytes(header);
    return s;
}

TEST(SignatureMatcher, EveryTransitionIsDefined) {
    const SignatureMatcher m(builtin_signatures());
    for (std::size_t s = 0; s < m.state_count(); ++s)
        for (int b = 0; b < 256; ++b) {
            const auto t = m.next(static_cast<std::int32_t>(s), static_cast<std::uint8_t>(b));
            ASSERT_GE(t, 0);
            ASSERT_LT(static_cast<std::size_t>(t), m.state_count());
        }
}

TEST(SignatureMatcher, ReportsLongestMatchFirstThenShorterSuffixes) {
    const SignatureMatcher m(builtin_signatures());
    // "AT&TFORM" completes row 11 (djvu) and, by its suffix "FORM", row 43 (aiff).
    EXPECT_EQ(hits(m, text_bytes("xxAT&TFORMyy")),
              (std::vector<std::pair<std::size_t, std::uint32_t>>{{9, 11}, {9, 43}}));
    // Rows with one header share its state, in row order: the ten ZIP rows, the "ftyp" rows.
    const auto zip = hits(m, {0x50, 0x4B, 0x03, 0x04});
    ASSERT_EQ(zip.size(), 10u);
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(zip[i].second, 64 + i);
    std::vector<std::uint32_t> ftyp;
    for (const auto& h : hits(m, text_bytes("ftyp"))) ftyp.push_back(h.second);
    EXPECT_EQ(ftyp, (std::vector<std::uint32_t>{20, 21, 22, 26, 27, 28, 29, 35, 41, 80}));
}

TEST(SignatureMatcher, FindsOverlappingAndRepeatedHeaders) {
    const SignatureMatcher m({header_row("abab"), header_row("bab"), header_row("b"), FileSignature{}});
    // An empty header (row 3) is never reported.
    EXPECT_EQ(hits(m, text_bytes("ababab")),
              (std::vector<
                  std::pair<std::size_t, std::uint32_t>>{{1, 2}, {3, 0}, {3, 1}, {3, 2}, {5, 0}, {5, 1}, {5, 2}}));
    EXPECT_EQ(m.longest_header(), 4u);
}

TEST(SignatureMatcher, SweepFindsAHeaderAcrossABlockBoundary) {
    for (std::uint64_t at : {4093u, 4094u, 4095u, 8190u}) {
        Bytes image(16384, 0);
        plant(image, at, jpeg_bytes(500));
        const auto r = sweep_image(image);
        ASSERT_EQ(r.carved.size(), 1u) << at;
        EXPECT_EQ(r.carved[0], carved("jpeg", ".jpg", at, 500, true, LengthSource::Footer)) << at;
    }
}

// A header whose bytes lie on both sides of an unreadable block is no header: the matcher
// starts again after the defect. Without the failure the same bytes would be a hit.
TEST(SignatureMatcher, StateIsResetAfterAnUnreadableBlock) {
    Bytes image(16384, 0);
    const Bytes sqlite = text_bytes(std::string("SQLite format 3") + '\0');
    std::copy(sqlite.begin(), sqlite.begin() + 9, image.begin() + 4096 - 9);  // "SQLite fo"
    std::copy(sqlite.begin() + 9, sqlite.end(), image.begin() + 8192);        // "rmat 3\0"
    testkit::MemoryBlockSource memory(image);
    testkit::FaultInjectingBlockSource faulty(memory);
    faulty.fail_range(4096, 4096, 5);
    auto options = builtin_options();
    const auto r = sweep_source(options, faulty);
    EXPECT_TRUE(r.carved.empty());
    ASSERT_EQ(r.defects.size(), 1u);

    // Control: the same header bytes joined up are a hit (with the fields a database has after them).
    Bytes joined(16384, 0);
    plant(joined, 8192 - 9, stale_sqlite_header_bytes());
    EXPECT_EQ(sweep_image(joined).carved.size(), 1u);
}

}  // namespace
}  // namespace tarnvik::scan
