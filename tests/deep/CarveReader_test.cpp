// The carving's reads: a view gives exactly what read_aligned gives (bytes, failure, code, and
// the requests the source sees) when it reads the source, and the held bytes themselves, with
// no request, when held memory answers the range; the footer search in held memory finds what
// a search of the whole range finds, across the boundaries of the stretches too; and the memory
// of a view is reused by the views after it.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "deep/AlignedRead.h"
#include "deep/ByteSearch.h"
#include "deep/CarveReader.h"
#include "tests/deep/DeepScanFixtures.h"
#include "tests/support/FaultInjectingBlockSource.h"

namespace tarnvik::scan {
namespace {

using testkit::FaultInjectingBlockSource;
using testkit::MemoryBlockSource;
using testkit::deep::Bytes;

Bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng() % 4);  // few values: many partial matches
    return b;
}

// Holds the image in stretches that end at the given cuts (sorted), and only [held_from, held_to).
class StretchedBytes final : public HeldBytes {
public:
    StretchedBytes(const Bytes& image, std::vector<std::uint64_t> cuts, std::uint64_t held_from, std::uint64_t held_to)
        : image_(image), cuts_(std::move(cuts)), from_(held_from), to_(held_to) {}
    std::span<const std::uint8_t> held(std::uint64_t offset, std::uint64_t length) const override {
        ++asked;
        if (offset < from_ || offset > to_ || length > to_ - offset) return {};
        const auto cut = std::upper_bound(cuts_.begin(), cuts_.end(), offset);
        const std::uint64_t stretch_end = cut == cuts_.end() ? to_ : std::min(*cut, to_);
        return {image_.data() + offset, static_cast<std::size_t>(std::min(length, stretch_end - offset))};
    }
    mutable int asked = 0;

private:
    const Bytes& image_;
    std::vector<std::uint64_t> cuts_;
    std::uint64_t from_, to_;
};

TEST(CarveReader, AViewReadsWhatAlignedReadsGive) {
    const Bytes image = random_bytes(64 * 1024 + 300, 1);  // the end is not a whole sector
    struct Case {
        std::uint64_t offset, length;
        enum { None, Fail, Short } fault;
        std::uint64_t fault_at;
        std::uint32_t sector;
    };
    const Case cases[] = {
        {0, 512, Case::None, 0, 512},
        {1, 1, Case::None, 0, 512},
        {511, 2, Case::None, 0, 512},  // across a sector boundary
        {700, 20000, Case::None, 0, 512},
        {1000, 5000, Case::None, 0, 4096},   // a sector larger than the head and the tail
        {65000, 10000, Case::None, 0, 512},  // past the end: short
        {image.size(), 10, Case::None, 0, 512},
        {100, 0, Case::None, 0, 512},         // nothing asked
        {~0ULL - 5, 10, Case::None, 0, 512},  // the end would overflow
        {2000, 9000, Case::Fail, 6000, 512},  // the source fails: nothing delivered
        {2000, 9000, Case::Short, 6100, 512},
        {2000, 9000, Case::Short, 2100, 512},  // short before the head ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " length " << c.length << " fault " << c.fault);
        MemoryBlockSource memory(image, c.sector);
        FaultInjectingBlockSource expected_source(memory), source(memory);
        for (auto* s : {&expected_source, &source}) {
            if (c.fault == Case::Fail) s->fail_range(c.fault_at, 1, 7);
            if (c.fault == Case::Short) s->short_read_at(c.fault_at);
        }
        const AlignedRead expected = read_aligned(expected_source, c.offset, c.length, c.sector);
        CarveReader reader(source, c.sector);
        CarveReader::View view(reader);
        view.read(c.offset, c.length);
        EXPECT_TRUE(std::equal(view.bytes().begin(), view.bytes().end(), expected.bytes.begin(), expected.bytes.end()));
        EXPECT_EQ(view.failed(), expected.failed);
        EXPECT_EQ(view.error_code(), expected.error_code);
        const auto want = expected_source.requests(), got = source.requests();
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, want[i].offset);
            EXPECT_EQ(got[i].length, want[i].length);
        }
    }
}

TEST(CarveReader, HeldMemoryAnswersOnlyRangesItHoldsInOneStretch) {
    const Bytes image = random_bytes(32 * 1024, 2);
    MemoryBlockSource memory(image, 512);
    FaultInjectingBlockSource source(memory);
    const StretchedBytes held(image, {8192, 16384}, 4096, 24576);
    CarveReader reader(source, 512, &held);
    CarveReader::View view(reader);

    view.read(5000, 3000);  // one stretch: the held memory itself, no request
    EXPECT_EQ(view.bytes().data(), image.data() + 5000);
    EXPECT_EQ(view.bytes().size(), 3000u);
    EXPECT_EQ(source.request_count(), 0u);

    view.read(8000, 1000);  // two stretches: one read of the source, the bytes the same
    EXPECT_EQ(source.request_count(), 1u);
    EXPECT_TRUE(std::equal(view.bytes().begin(), view.bytes().end(), image.begin() + 8000));
    view.read(24000, 1000);  // partly outside what is held
    EXPECT_EQ(source.request_count(), 2u);
    EXPECT_TRUE(std::equal(view.bytes().begin(), view.bytes().end(), image.begin() + 24000));

    // A failing source is never asked about held bytes.
    source.fail_range(0, image.size());
    view.read(9000, 100);
    EXPECT_FALSE(view.failed());
    EXPECT_EQ(view.bytes().size(), 100u);
}

TEST(CarveReader, TheSearchInHeldMemoryFindsTheFirstOccurrenceAcrossStretches) {
    const Bytes image = random_bytes(16 * 1024, 3);
    MemoryBlockSource memory(image, 512);
    // Stretches of every size from one byte up, so that patterns straddle one, two or more
    // boundaries, and a stretch can be shorter than the pattern.
    std::vector<std::uint64_t> cuts;
    for (std::uint64_t at = 512, step = 1; at < image.size(); at += step, step = step % 700 + 1) cuts.push_back(at);
    const StretchedBytes held(image, cuts, 0, image.size());
    CarveReader reader(memory, 512, &held);
    std::mt19937 rng(4);
    for (int trial = 0; trial < 3000; ++trial) {
        const std::size_t f = 1 + rng() % 6;
        const std::uint64_t offset = rng() % image.size();
        const std::uint64_t length = rng() % (image.size() - offset + 1);
        const std::uint64_t from = rng() % image.size();
        const Bytes pattern(image.begin() + static_cast<std::ptrdiff_t>(from),
                            image.begin() +
                                static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(from + f, image.size())));
        const auto first = image.begin() + static_cast<std::ptrdiff_t>(offset);
        const auto last = first + static_cast<std::ptrdiff_t>(length);
        const auto expected = std::search(first, last, pattern.begin(), pattern.end());
        bool was_held = false;
        const auto got = reader.find_held(offset, length, pattern, was_held);
        if (length == 0) {
            EXPECT_FALSE(was_held);
            continue;
        }
        ASSERT_TRUE(was_held);
        ASSERT_EQ(got.has_value(), expected != last) << trial;
        if (got) {
            EXPECT_EQ(*got, offset + static_cast<std::uint64_t>(expected - first)) << trial;
        }
        // The same answer from memory without stretches.
        const std::size_t plain = first_occurrence(std::span(image).subspan(offset, length), pattern);
        EXPECT_EQ(plain < length, expected != last);
    }
    // A range that is not wholly held is left to the caller.
    const StretchedBytes part(image, {}, 0, 4096);
    CarveReader partly(memory, 512, &part);
    bool was_held = true;
    EXPECT_FALSE(partly.find_held(4000, 200, Bytes{image[4100]}, was_held));
    EXPECT_FALSE(was_held);
}

TEST(CarveReader, TheMemoryOfAViewServesTheViewsAfterIt) {
    const Bytes image = random_bytes(600 * 1024, 5);
    MemoryBlockSource memory(image, 512);
    CarveReader reader(memory, 512);
    const std::uint8_t* first = nullptr;
    {
        CarveReader::View view(reader);
        view.read(1024, 256 * 1024);
        first = view.bytes().data();
    }
    for (int candidate = 0; candidate < 3; ++candidate) {
        CarveReader::View view(reader);
        view.read(4096 + 512 * static_cast<std::uint64_t>(candidate), 100 * 1024);  // smaller: the same memory
        EXPECT_EQ(view.bytes().data(), first);
        EXPECT_TRUE(std::equal(view.bytes().begin(), view.bytes().end(), image.begin() + 4096 + 512 * candidate));
        // A second view open at the same time has memory of its own.
        CarveReader::View other(reader);
        other.read(0, 512);
        EXPECT_NE(other.bytes().data(), view.bytes().data());
    }
}

}  // namespace
}  // namespace tarnvik::scan
