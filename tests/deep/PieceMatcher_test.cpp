// The piece matcher this build uses against the table-driven one: the same hits, sorted into
// carving order, for pseudo-random pieces with every built-in header planted, including at the
// very start and end of a piece and overlapping one another.
#include "deep/PieceMatcher.h"

#include <gtest/gtest.h>

#include "deep/TablePieceMatcher.h"
#include "tests/deep/DeepScanFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::scan {
namespace {

using testkit::deep::Bytes;

std::vector<HeaderHit> hits_of(const PieceMatcher& matcher, const Bytes& bytes, std::uint64_t base,
                               const std::vector<FileSignature>& signatures) {
    std::vector<HeaderHit> hits;
    matcher.make_worker()->find(bytes, base, hits);
    sort_hits(hits, signatures);
    return hits;
}

TEST(PieceMatcher, FindsWhatTheTableMatcherFinds) {
    const auto signatures = builtin_signatures();
    const auto fast = create_piece_matcher(signatures);
    const TablePieceMatcher table(signatures);
    for (std::uint64_t seed : {1u, 2u}) {
        Bytes piece = testkit::pseudo_random_bytes(300000, seed);
        std::size_t at = 0;
        for (const auto& s : signatures) {
            std::copy(s.header.begin(), s.header.end(), piece.begin() + static_cast<std::ptrdiff_t>(at));
            at += 3000 + s.header.size() / 2;  // some runs of headers touch or overlap
        }
        const auto& first = signatures[0].header;
        const auto& last = signatures.back().header;
        std::copy(first.begin(), first.end(), piece.begin());
        std::copy(last.begin(), last.end(), piece.end() - static_cast<std::ptrdiff_t>(last.size()));
        const auto expected = hits_of(table, piece, 1u << 20, signatures);
        ASSERT_GT(expected.size(), signatures.size());
        EXPECT_EQ(hits_of(*fast, piece, 1u << 20, signatures), expected) << seed;
    }
    // Nothing inside an empty piece, or a piece shorter than every header.
    EXPECT_TRUE(hits_of(*fast, Bytes{}, 0, signatures).empty());
    EXPECT_TRUE(hits_of(*fast, Bytes{0xFF}, 0, signatures).empty());
}

}  // namespace
}  // namespace tarnvik::scan
