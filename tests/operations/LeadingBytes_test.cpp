// The leading bytes of a found file, as a preview reads them: in extent order whatever their
// alignment, zeros for failed reads, sparse extents and past the valid size, cut by the limit,
// and a stop that ends the reading between its pieces.
#include <gtest/gtest.h>

#include "operations/LeadingBytes.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/SparseBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kMiB = 1024 * 1024;

scan::ScanEntry entry(const std::string& name, std::uint64_t size, std::vector<scan::Extent> extents) {
    scan::ScanEntry e;
    e.name = name;
    e.size = size;
    e.extents = std::move(extents);
    return e;
}

}  // namespace

TEST(LeadingBytes, InExtentOrderWithZerosWhereNothingCanBeRead) {
    Bytes disk = testkit::pseudo_random_bytes(64 * 1024, 3);
    testkit::MemoryBlockSource memory(disk);
    testkit::FaultInjectingBlockSource source(memory);
    source.fail_range(40960, 512);
    // Unaligned pieces, the second before the first on the disk, a sparse gap between them.
    const auto e = entry("x.bin", 3000, {{10001, 700}, {40000, 1200}, {0, 300, true}, {5001, 2000}});
    const Bytes got = operations::read_leading_bytes(source, e, 1 << 20);
    ASSERT_EQ(got.size(), 3000u);
    Bytes want(disk.begin() + 10001, disk.begin() + 10701);
    want.insert(want.end(), disk.begin() + 40000, disk.begin() + 41200);
    std::fill(want.begin() + 700 + 960, want.begin() + 700 + 1200, 0);  // the failed sector 40960..41472
    want.insert(want.end(), 300, 0);
    want.insert(want.end(), disk.begin() + 5001, disk.begin() + 5001 + 800);
    EXPECT_EQ(got, want);
    EXPECT_EQ(source.requests_touching(0, 4096), 0u) << "a sparse extent is not read";

    // The limit cuts; extents that cover less than the size give fewer bytes.
    EXPECT_EQ(operations::read_leading_bytes(source, e, 1000), Bytes(want.begin(), want.begin() + 1000));
    EXPECT_EQ(operations::read_leading_bytes(source, entry("y", 5000, {{0, 100}}), 1 << 20).size(), 100u);

    source.fail_range(0, 64 * 1024);
    EXPECT_EQ(operations::read_leading_bytes(source, e, 1 << 20), Bytes(3000, 0));
}

// A file preallocated past what was written shows zeros there, not the clusters' old bytes.
TEST(LeadingBytes, BytesPastTheValidSizeAreZeros) {
    const Bytes disk = testkit::pseudo_random_bytes(64 * 1024, 4);
    testkit::MemoryBlockSource source(disk);
    auto e = entry("pre.txt", 6000, {{8192, 8192}});
    e.valid_size = 1500;
    Bytes want(disk.begin() + 8192, disk.begin() + 8192 + 1500);
    want.resize(6000, 0);
    EXPECT_EQ(operations::read_leading_bytes(source, e, 1 << 20), want);
}

TEST(LeadingBytes, AStopEndsTheReadingBeforeItsNextRead) {
    testkit::SparseBlockSource sparse(16 * kMiB);
    testkit::FaultInjectingBlockSource source(sparse);
    source.stop_after(3);
    // A failing piece is read sector by sector: the stop is asked before each of those reads too.
    source.fail_range(kMiB, kMiB);
    const auto got = operations::read_leading_bytes(source, entry("a.png", 8 * kMiB, {{0, 8 * kMiB}}), 20 * kMiB,
                                                    [&] { return source.stop_requested(); });
    EXPECT_LE(got.size(), 2 * kMiB);
    EXPECT_LE(source.request_count(), 4u);
}
