// Where a found file's bytes are read from: its extents, with the part past its valid size
// read as zeros.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "scan/ScanEntry.h"

using namespace tarnvik;
using scan::Extent;

// Bytes from the valid size up to the size become one sparse extent. With size 10000 and valid
// size 3000, the first extent is cut from 4096 to 3000 bytes, the second is dropped, and a hole of
// 7000 follows.
TEST(DataExtents, PastTheValidSizeAHoleTakesThePlaceOfTheClusters) {
    struct Case {
        const char* what;
        std::uint64_t size;
        // No value leaves the extents as they are, even 8192 bytes for a size of 5000; a value of
        // 0 turns the whole file into a hole.
        std::optional<std::uint64_t> valid;
        std::vector<Extent> extents;
        std::vector<Extent> read;
    };
    // In the case after a hole, the first two extents cover 4096 bytes, so 6000 - 4096 = 1904
    // remain for the third, and 10000 - 6000 = 4000 are zeros.
    const Case cases[] = {
        {"no valid size", 5000, std::nullopt, {{4096, 8192}}, {{4096, 8192}}},
        {"valid size at the size", 5000, 5000, {{4096, 8192}}, {{4096, 8192}}},
        {"inside the first extent", 10000, 3000, {{4096, 4096}, {65536, 8192}}, {{4096, 3000}, {0, 7000, true}}},
        {"at an extent's end", 10000, 4096, {{4096, 4096}, {65536, 8192}}, {{4096, 4096}, {0, 5904, true}}},
        {"inside the second extent, after a hole",
         10000,
         6000,
         {{4096, 2048}, {0, 2048, true}, {65536, 8192}},
         {{4096, 2048}, {0, 2048, true}, {65536, 1904}, {0, 4000, true}}},
        {"nothing written", 10000, 0, {{4096, 12288}}, {{0, 10000, true}}},
        {"nothing written, no extents", 10000, 0, {}, {{0, 10000, true}}},
        // What lies between the extents' end and the valid size cannot be told.
        {"extents ending before the valid size", 10000, 6000, {{4096, 4096}}, {{4096, 4096}}},
    };
    for (const Case& c : cases) {
        scan::ScanEntry e;
        e.size = c.size;
        e.valid_size = c.valid;
        e.extents = c.extents;
        const std::vector<Extent> got = scan::data_extents(e);
        // Fatal on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.read.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].sparse, c.read[i].sparse) << c.what << " #" << i;
            EXPECT_EQ(got[i].length, c.read[i].length) << c.what << " #" << i;
            // A hole is read from nowhere, so its offset is not compared.
            if (!got[i].sparse) {
                EXPECT_EQ(got[i].offset, c.read[i].offset) << c.what << " #" << i;
            }
        }
    }
}
