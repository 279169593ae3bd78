// The sources an image file is read through: with the map of its rescue, the areas not rescued
// fail as they failed on the drive (and only they, however a reader splits its requests); with
// the sector size of the drive it came from, requests that are not whole sectors are refused.
#include <gtest/gtest.h>

#include <memory>

#include "dal/LogicalSectorSource.h"
#include "dal/ReadOrZero.h"
#include "dal/RescueMapSource.h"
#include "os/ReadErrorCodes.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using dal::BlockStatus;

namespace {

constexpr std::uint64_t K = 4096;

std::unique_ptr<dal::IBlockSource> image_of(std::uint64_t size) {
    return std::make_unique<testkit::MemoryBlockSource>(testkit::pseudo_random_bytes(size, 7));
}

// 64 KiB: a bad sector run at 8 KiB (its trimmed edge beside it), an area never tried at 40 KiB.
dal::RescueMap sample_map() {
    dal::RescueMap map(16 * K);
    map.set(0, 16 * K, BlockStatus::Finished);
    map.set(2 * K, 512, BlockStatus::NonScraped);
    map.set(2 * K + 512, K - 512, BlockStatus::BadSector);
    map.set(10 * K, 2 * K, BlockStatus::NonTried);
    return map;
}

}  // namespace

TEST(RescueMapSource, RequestsThatTouchALostAreaFailWhole) {
    dal::RescueMapSource source(image_of(16 * K), sample_map());
    EXPECT_EQ(source.known_unreadable_areas(), (std::vector<dal::ReadFailure>{{2 * K, K}, {10 * K, 2 * K}}))
        << "the trimmed edge and the bad sectors beside it are one area";
    struct Case {
        std::uint64_t offset, length;
        bool fails;
    };
    const Case cases[] = {
        {0, 2 * K, false},      {2 * K, 512, true},     {2 * K - 512, 1024, true}, {3 * K - 512, 1024, true},
        {3 * K, K, false},      {0, 16 * K, true},      {12 * K, 4 * K, false},    {10 * K + 1536, 512, true},
        {16 * K, K, false},  // past the end: the image's short read
    };
    std::vector<std::uint8_t> buffer;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        buffer.assign(c.length, 0xAA);
        const auto r = source.read(c.offset, buffer);
        EXPECT_EQ(r.error.has_value(), c.fails);
        if (c.fails) {
            EXPECT_EQ(r.bytes_read, 0u);
            EXPECT_EQ(r.error->os_error, os::kMediumError);
            EXPECT_EQ(r.error->offset, c.offset);
            EXPECT_EQ(r.error->length, c.length);
        }
    }
}

// A copy through the rescue read loses exactly the lost areas' bytes: the rest of a request that
// touches them is read sector by sector.
TEST(RescueMapSource, ACopyLosesOnlyTheLostAreas) {
    auto bytes = testkit::pseudo_random_bytes(16 * K, 7);
    dal::RescueMapSource source(std::make_unique<testkit::MemoryBlockSource>(bytes), sample_map());
    std::vector<std::uint8_t> out(16 * K), scratch;
    EXPECT_EQ(dal::read_or_zero(source, 0, out, scratch), 3 * K);
    std::fill_n(bytes.begin() + 2 * K, K, 0);
    std::fill_n(bytes.begin() + 10 * K, 2 * K, 0);
    EXPECT_TRUE(out == bytes);
}

TEST(LogicalSectorSource, LargerSectorsRefuseWhatIsNotWholeSectors) {
    dal::LogicalSectorSource source(image_of(64 * K + 512), 4096);
    EXPECT_EQ(source.geometry().logical_sector_size, 4096u);
    EXPECT_EQ(source.geometry().sector_count, 64u) << "the partial last sector is not a sector";
    EXPECT_EQ(source.geometry().size_bytes, 64 * K + 512);
    std::vector<std::uint8_t> buffer(512);
    auto r = source.read(0, buffer);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->os_error, os::kInvalidRequestError);
    buffer.resize(K);
    EXPECT_TRUE(source.read(512, buffer).error);
    EXPECT_TRUE(source.read(K, buffer).complete(K));
    r = source.read(64 * K, buffer);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.bytes_read, 512u) << "the image's own short read at its end";
}
