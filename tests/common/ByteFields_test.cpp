// The bounds-checked field reader and the CRC-32 that every layout decoder shares.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/ByteReader.h"
#include "common/Crc32.h"

using tarnvik::common::ByteReader;

TEST(ByteReader, ReadsBothByteOrdersInsideAndZeroOutside) {
    const std::vector<std::uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    const ByteReader r(bytes);
    EXPECT_EQ(r.u8(8), 0x09u);
    EXPECT_EQ(r.le16(0), 0x0201u);
    EXPECT_EQ(r.be16(0), 0x0102u);
    EXPECT_EQ(r.le32(5), 0x09080706u);  // the last whole field
    EXPECT_EQ(r.be32(5), 0x06070809u);
    EXPECT_EQ(r.le64(1), 0x0908070605040302u);
    EXPECT_EQ(r.be64(0), 0x0102030405060708u);
    EXPECT_EQ(r.le(2, 3), 0x050403u);  // a run list's odd-width field
    // A field reaching one byte past the end, one starting past it, and an offset near the top
    // of size_t (where at + width would wrap) all read as 0.
    EXPECT_EQ(r.u8(9), 0u);
    EXPECT_EQ(r.le32(6), 0u);
    EXPECT_EQ(r.be16(8), 0u);
    EXPECT_EQ(r.le64(std::numeric_limits<std::size_t>::max() - 3), 0u);
    EXPECT_EQ(r.le(0, 9), 0u);
    EXPECT_TRUE(r.has(9, 0));
    EXPECT_FALSE(r.has(1, std::numeric_limits<std::size_t>::max()));
    EXPECT_EQ(r.bytes(7, 2).size(), 2u);
    EXPECT_TRUE(r.bytes(8, 2).empty());
    EXPECT_EQ(ByteReader(bytes.data(), 2).le32(0), 0u);  // a window smaller than the field
}

TEST(Crc32, StandardCheckValuesWholeAndContinued) {
    const std::string check = "123456789";
    const auto* b = reinterpret_cast<const std::uint8_t*>(check.data());
    EXPECT_EQ(tarnvik::common::crc32(std::span<const std::uint8_t>(b, check.size())), 0xCBF43926u);
    EXPECT_EQ(tarnvik::common::crc32_update(tarnvik::common::crc32_update(0, b, 4), b + 4, 5), 0xCBF43926u);
    EXPECT_EQ(tarnvik::common::crc32({}), 0u);
    const std::vector<std::uint8_t> zeros(32, 0);
    EXPECT_EQ(tarnvik::common::crc32(zeros), 0x190A55ADu);
}
