// A partition window reads its parent's bytes shifted by the window offset and never beyond
// the window.
#include <gtest/gtest.h>

#include <limits>

#include "partition/PartitionBlockSource.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using partition::PartitionBlockSource;

TEST(PartitionBlockSource, GeometryIsTheWindows) {
    testkit::MemoryBlockSource parent(std::vector<std::uint8_t>(64 * 4096), 4096, 4096);
    PartitionBlockSource window(parent, 8 * 4096, 10 * 4096);
    EXPECT_EQ(window.geometry().size_bytes, 10u * 4096);
    EXPECT_EQ(window.geometry().sector_count, 10u);
    EXPECT_EQ(window.geometry().logical_sector_size, 4096u);
    EXPECT_EQ(window.geometry().physical_sector_size, 4096u);

    testkit::MemoryBlockSource emulated(std::vector<std::uint8_t>(8192), 512, 4096);
    PartitionBlockSource w512(emulated, 512, 1024);
    EXPECT_TRUE(w512.geometry().is_512e);
    EXPECT_EQ(w512.geometry().sector_count, 2u);
    EXPECT_FALSE(w512.is_writable());
}

TEST(PartitionBlockSource, ReadsAreShiftedAndCutAtTheWindowEnd) {
    const auto bytes = testkit::pseudo_random_bytes(64 * 512, 7);
    testkit::MemoryBlockSource memory(bytes);
    testkit::FaultInjectingBlockSource parent(memory);
    PartitionBlockSource window(parent, 10 * 512, 8 * 512);

    struct Case {
        std::uint64_t offset;
        std::size_t length;
        std::uint64_t expected_bytes;
        bool touches_parent;
    };
    const Case cases[] = {
        {0, 1024, 1024, true},
        {3 * 512, 512, 512, true},
        {6 * 512, 4 * 512, 2 * 512, true},  // crosses the end: only the bytes inside
        {8 * 512, 512, 0, false},           // at the window length
        {100 * 512, 512, 0, false},
        {std::numeric_limits<std::uint64_t>::max() - 511, 512, 0, false},
    };
    for (const auto& c : cases) {
        parent.clear_requests();
        std::vector<std::uint8_t> buf(c.length, 0xCC);
        auto r = window.read(c.offset, buf);
        EXPECT_FALSE(r.error) << c.offset;
        EXPECT_EQ(r.bytes_read, c.expected_bytes) << c.offset;
        EXPECT_EQ(parent.request_count(), c.touches_parent ? 1u : 0u) << c.offset;
        if (!c.touches_parent) {
            EXPECT_EQ(r.elapsed_us, 0);
        }
        for (std::uint64_t i = 0; i < c.expected_bytes; ++i)
            ASSERT_EQ(buf[i], bytes[10 * 512 + c.offset + i]) << c.offset << "+" << i;
        // The parent was asked for no more than the window holds.
        for (const auto& req : parent.requests()) EXPECT_LE(req.offset + req.length, 18u * 512);
    }
}

TEST(PartitionBlockSource, ParentErrorsAndAlignmentPassThrough) {
    testkit::MemoryBlockSource memory(std::vector<std::uint8_t>(64 * 512));
    testkit::FaultInjectingBlockSource parent(memory);
    parent.fail_range(12 * 512, 512, 5);
    PartitionBlockSource window(parent, 10 * 512, 8 * 512);
    std::vector<std::uint8_t> buf(4 * 512);
    auto r = window.read(0, buf);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->os_error, 5u);
    EXPECT_EQ(r.error->offset, 10u * 512);

    std::vector<std::uint8_t> odd(100);
    r = window.read(0, odd);
    ASSERT_TRUE(r.error);  // the parent's read contract, not the window's
}

TEST(PartitionBlockSource, WrappingParentPositionReadsNothing) {
    // A window placed so high that offset + window offset wraps round to byte 0 of the parent
    // must not show the parent's first bytes.
    const auto bytes = testkit::pseudo_random_bytes(16 * 512, 9);
    testkit::MemoryBlockSource memory(bytes);
    testkit::FaultInjectingBlockSource parent(memory);
    const std::uint64_t high = std::numeric_limits<std::uint64_t>::max() - 1023;  // 2^64 - 1024
    PartitionBlockSource window(parent, high, std::numeric_limits<std::uint64_t>::max());
    std::vector<std::uint8_t> buf(512);
    auto r = window.read(1024, buf);  // high + 1024 would wrap to 0
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.bytes_read, 0u);
    EXPECT_EQ(parent.request_count(), 0u);
}
