// read_back, the helper the parser and command-line tests compare files with: sparse extents
// read as zeros without reading, and bytes needed past the end of the source are a failure.
#include "tests/support/ReadBack.h"

#include <limits>

#include <gtest/gtest.h>

#include "tests/support/MemoryBlockSource.h"
#include "tests/support/SparseBlockSource.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::testkit {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

scan::ScanEntry entry_of(std::uint64_t size, std::vector<scan::Extent> extents) {
    scan::ScanEntry e;
    e.path = "/f";
    e.size = size;
    e.extents = std::move(extents);
    return e;
}

// One table through the in-memory overload and through drives of 512- and 4096-byte sectors;
// the image is no whole number of either.
TEST(ReadBack, ExtentsAgainstTheEndOfTheSource) {
    const Bytes image = pseudo_random_bytes(10000, 3);
    const auto part = [&](std::uint64_t from, std::uint64_t n) {
        return Bytes(image.begin() + static_cast<std::ptrdiff_t>(from),
                     image.begin() + static_cast<std::ptrdiff_t>(from + n));
    };
    const auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        scan::ScanEntry entry;
        std::optional<Bytes> expected;
    };
    const Case cases[] = {
        {"extents in order, cut to the size", entry_of(700, {{100, 500}, {3000, 1000}}),
         join(part(100, 500), part(3000, 200))},
        {"unaligned extent ending at the end of the source", entry_of(10, {{9990, 10}}), part(9990, 10)},
        {"sparse extent with an offset past the end", entry_of(300, {{0, 100}, {kMax - 50, 100, true}, {200, 100}}),
         join(join(part(0, 100), Bytes(100, 0)), part(200, 100))},
        {"extent reaching past the end", entry_of(20, {{9990, 20}}), std::nullopt},
        {"extent wholly past the end", entry_of(5, {{20000, 5}}), std::nullopt},
        {"offset and length that overflow", entry_of(10, {{kMax - 5, 10}}), std::nullopt},
        {"extent past the end but beyond the size", entry_of(100, {{0, 100}, {20000, 100}}), part(0, 100)},
        {"needed part inside, the rest past the end", entry_of(10, {{9995, 100}}), std::nullopt},
        {"extents holding fewer bytes than the size", entry_of(1000, {{0, 100}}), part(0, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_back(image, c.entry), c.expected);
        for (std::uint32_t sector : {512u, 4096u}) {
            MemoryBlockSource source(image, sector);
            EXPECT_EQ(read_back(source, c.entry), c.expected) << sector << "-byte sectors";
        }
    }
}

// A sparse extent whose offset names bytes that are there: they are not what it reads, and no
// request goes near them.
TEST(ReadBack, SparseExtentsAreNotRead) {
    const std::uint64_t elsewhere = 1ULL << 39;
    SparseBlockSource source(1ULL << 40);
    source.put(0, Bytes(512, 0x11));
    source.put(elsewhere, Bytes(4096, 0xAA));
    const auto got = read_back(source, entry_of(1536, {{0, 512}, {elsewhere, 1024, true}}));
    Bytes expected(512, 0x11);
    expected.resize(1536, 0);
    EXPECT_EQ(got, expected);
    ASSERT_EQ(source.requests().size(), 1u);
    EXPECT_EQ(source.requests()[0].offset, 0u);
}

}  // namespace
}  // namespace tarnvik::testkit
