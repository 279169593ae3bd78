// The passes over a failing source: readable data comes out before any scrape, a bad area costs
// few failed copy reads, what never reads is zeros and bad in the map, a sector that reads on a
// retry is rescued, and an interrupted rescue resumes to the same result. Also the read every
// recovery makes (read_or_zero), which uses the same passes at the scale of one request.
#include <gtest/gtest.h>

#include <algorithm>

#include "dal/ReadOrZero.h"
#include "dal/RescuePasses.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using dal::BlockStatus;
using dal::RescueMap;
using dal::RescuePasses;

namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

struct Range {
    std::uint64_t offset, length;
};

struct Rescue {
    std::vector<std::uint8_t> image;
    RescueMap map;
    dal::RescueEnd end = dal::RescueEnd::Finished;
    std::uint64_t scraped_bytes = 0;      // written while scraping or retrying
    std::uint64_t failed_copy_reads = 0;  // failed requests while copying
};

// Runs the passes into image (which must have the source's size), going on from map.
void run_passes(testkit::FaultInjectingBlockSource& src, Rescue& r, int retries, const RescuePasses::Stop& stop = {}) {
    RescuePasses passes(src, r.map, 0, dal::scale_for_source(r.map.size(), 512, retries));
    std::uint64_t seen = src.request_count();
    std::vector<dal::BlockStatus> phase_of_request;
    r.end = passes.run(
        [&](std::uint64_t pos, PageAlignedBytes& bytes, std::size_t n) {
            std::copy_n(bytes.begin(), n, r.image.begin() + static_cast<std::ptrdiff_t>(pos));
            if (r.map.phase == dal::BlockStatus::NonScraped || r.map.phase == dal::BlockStatus::BadSector)
                r.scraped_bytes += n;
            return true;
        },
        [&] {
            phase_of_request.push_back(r.map.phase);
            return stop && stop();
        });
    const auto requests = src.requests();
    for (std::size_t i = seen, k = 0; i < requests.size() && k < phase_of_request.size(); ++i, ++k)
        if (requests[i].failed && phase_of_request[k] == dal::BlockStatus::NonTried) ++r.failed_copy_reads;
}

std::vector<Range> unfinished(const RescueMap& map) {
    std::vector<Range> out;
    for (const auto& b : map.blocks())
        if (b.status != BlockStatus::Finished) out.push_back({b.pos, b.size});
    return out;
}

}  // namespace

TEST(RescuePasses, GoodDataFirstAndOnlyBadSectorsLeft) {
    const std::uint64_t size = 16 * MiB;
    const auto bytes = testkit::pseudo_random_bytes(size, 41);
    struct Case {
        const char* what;
        std::vector<Range> bad;  // in order, merged as the map will show them
    };
    const Case cases[] = {
        {"none", {}},
        {"at the start", {{0, 8 * KiB}}},
        {"at the end", {{size - 4 * KiB, 4 * KiB}}},
        {"one sector", {{10 * MiB + 7 * 512, 512}}},
        {"two adjacent ranges", {{3 * MiB - 4 * KiB, 68 * KiB}}},
        {"a large one across blocks", {{5 * MiB + 512, 2 * MiB}}},
        {"several sizes", {{512, 512}, {MiB + 100 * KiB, 64 * KiB}, {4 * MiB - 512, 1024}, {9 * MiB, 3 * MiB + 512}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::MemoryBlockSource mem(bytes);
        testkit::FaultInjectingBlockSource src(mem);
        // "two adjacent ranges" is made of two injected faults that touch.
        if (std::string(c.what) == "two adjacent ranges") {
            src.fail_range(3 * MiB - 4 * KiB, 4 * KiB);
            src.fail_range(3 * MiB, 64 * KiB);
        } else {
            for (const auto& b : c.bad) src.fail_range(b.offset, b.length);
        }
        Rescue r{std::vector<std::uint8_t>(size, 0xEE), RescueMap(size)};
        run_passes(src, r, 0);
        ASSERT_EQ(r.end, dal::RescueEnd::Finished);

        auto expected = bytes;
        std::uint64_t bad_bytes = 0;
        for (const auto& b : c.bad) {
            std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(b.offset), b.length, 0xEE);
            bad_bytes += b.length;
        }
        EXPECT_TRUE(r.image == expected);
        const auto left = unfinished(r.map);
        ASSERT_EQ(left.size(), c.bad.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            EXPECT_EQ(left[i].offset, c.bad[i].offset) << i;
            EXPECT_EQ(left[i].length, c.bad[i].length) << i;
        }
        EXPECT_EQ(r.map.bytes_with(BlockStatus::BadSector), bad_bytes);
        // Every readable byte was out before the first scrape read.
        EXPECT_EQ(r.scraped_bytes, 0u);
        // The copy passes spend a few failed reads per bad area, not one per sector.
        EXPECT_LE(r.failed_copy_reads, 4 * c.bad.size());
        // A bad sector is read at most three times: copy, trim, scrape.
        for (const auto& b : c.bad) EXPECT_LE(src.requests_touching(b.offset, b.length), 4 + 3 * (b.length / 512));
    }
}

TEST(RescuePasses, ASectorThatReadsOnARetryIsRescued) {
    const std::uint64_t size = 4 * MiB;
    const auto bytes = testkit::pseudo_random_bytes(size, 42);
    const std::uint64_t at = 2 * MiB + 512 * 9;
    for (int retries : {0, 1}) {
        SCOPED_TRACE(retries);
        testkit::MemoryBlockSource mem(bytes);
        testkit::FaultInjectingBlockSource src(mem);
        src.fail_range(at, 512, 5, 2);  // the copy read and the trim read fail, the next one reads
        Rescue r{std::vector<std::uint8_t>(size, 0), RescueMap(size)};
        run_passes(src, r, retries);
        EXPECT_EQ(r.map.bytes_with(BlockStatus::BadSector), retries == 0 ? 512u : 0u);
        EXPECT_EQ(r.map.all_finished(), retries == 1);
        EXPECT_EQ(std::equal(r.image.begin(), r.image.end(), bytes.begin()), retries == 1);
    }
}

// Stopped after any number of reads and then run again on the same map and image, the rescue
// ends exactly where an uninterrupted one does.
TEST(RescuePasses, InterruptedAnywhereResumesToTheSameResult) {
    const std::uint64_t size = 8 * MiB;
    const auto bytes = testkit::pseudo_random_bytes(size, 43);
    const auto faults = [](testkit::FaultInjectingBlockSource& src) {
        src.fail_range(MiB + 512, 3 * 512);
        src.fail_range(5 * MiB, 300 * KiB);
        src.fail_range(6 * MiB + 4096, 512, 5, 3);
    };
    testkit::MemoryBlockSource mem(bytes);
    testkit::FaultInjectingBlockSource whole_src(mem);
    faults(whole_src);
    Rescue whole{std::vector<std::uint8_t>(size, 0), RescueMap(size)};
    run_passes(whole_src, whole, 1);
    const std::uint64_t reads = whole_src.request_count();
    ASSERT_GT(reads, 100u);

    for (std::uint64_t stop_at : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{8},
                                  std::uint64_t{9}, std::uint64_t{12}, reads / 4, reads / 2, reads - 2, reads - 1}) {
        SCOPED_TRACE(stop_at);
        testkit::FaultInjectingBlockSource src(mem);
        faults(src);
        src.stop_after(stop_at);
        Rescue r{std::vector<std::uint8_t>(size, 0), RescueMap(size)};
        run_passes(src, r, 1, [&] { return src.stop_requested(); });
        EXPECT_EQ(r.end, dal::RescueEnd::Cancelled);
        EXPECT_EQ(src.request_count(), stop_at);
        run_passes(src, r, 1);
        EXPECT_EQ(r.end, dal::RescueEnd::Finished);
        EXPECT_TRUE(r.image == whole.image);
        const auto a = unfinished(r.map), b = unfinished(whole.map);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].offset, b[i].offset);
    }
}

// A 64 KiB bad area inside a 2.4 MiB read costs only its own sectors: all the readable data
// after it is kept, and only the bad bytes count as lost.
TEST(ReadOrZero, ABadAreaCostsOnlyItsOwnSectors) {
    const auto bytes = testkit::pseudo_random_bytes(4 * MiB, 44);
    testkit::MemoryBlockSource mem(bytes);
    testkit::FaultInjectingBlockSource src(mem);
    const std::uint64_t bad = MiB + 200 * KiB;
    src.fail_range(bad, 64 * KiB);
    std::vector<std::uint8_t> out(2 * MiB + 400 * KiB), scratch;
    std::uint64_t lost = 0;
    for (std::uint64_t at = 0; at < out.size(); at += MiB) {
        const std::uint64_t n = std::min<std::uint64_t>(MiB, out.size() - at);
        lost += dal::read_or_zero(src, at, std::span(out.data() + at, n), scratch);
    }
    EXPECT_EQ(lost, 64 * KiB);
    auto expected = std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(out.size()));
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(bad), 64 * KiB, 0);
    EXPECT_TRUE(out == expected);
    // Each bad sector is read about twice (a copy read covering it, then on its own), not more.
    EXPECT_LE(src.requests_touching(bad, 64 * KiB), 2 * (64 * KiB / 512) + 8);
}

TEST(ReadOrZero, BytesPastTheEndOfTheSourceAreLost) {
    const auto bytes = testkit::pseudo_random_bytes(MiB, 45);
    testkit::MemoryBlockSource src(bytes);
    std::vector<std::uint8_t> scratch;
    struct Case {
        std::uint64_t offset, length, lost, counted;
    };
    const Case cases[] = {
        {0, MiB, 0, SIZE_MAX},
        {MiB - 512, 4096, 4096 - 512, SIZE_MAX},
        {MiB - 100, 300, 200, SIZE_MAX},
        {MiB, 512, 512, SIZE_MAX},
        {1ull << 50, 4096, 4096, SIZE_MAX},
        {MiB - 512, 4096, 0, 512},  // only the first 512 bytes count, and they read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        std::vector<std::uint8_t> out(c.length, 0xAA);
        EXPECT_EQ(dal::read_or_zero(src, c.offset, out, scratch, c.counted), c.lost);
        for (std::uint64_t i = 0; i < c.length; ++i) {
            const std::uint64_t at = c.offset + i;
            ASSERT_EQ(out[i], at < bytes.size() ? bytes[at] : 0) << i;
        }
    }
}

// Where the lost bytes lie, for callers that must skip them: two bad areas and the part past
// the source's end, each named once, in order, within the bytes asked for; nothing for a read
// that succeeds.
TEST(ReadOrZero, TheLostAreasAreNamed) {
    const auto bytes = testkit::pseudo_random_bytes(MiB, 46);
    testkit::MemoryBlockSource mem(bytes);
    testkit::FaultInjectingBlockSource src(mem);
    src.fail_range(8 * KiB, 1024);
    src.fail_range(20 * KiB + 512, 512);
    std::vector<std::uint8_t> scratch;
    struct Case {
        const char* what;
        std::uint64_t offset, length;
        std::vector<dal::ReadFailure> lost;
    };
    const Case cases[] = {
        {"two bad areas", 0, 64 * KiB, {{8 * KiB, 1024}, {20 * KiB + 512, 512}}},
        {"unaligned, cut inside a bad sector", 8 * KiB + 100, 4 * KiB, {{8 * KiB + 100, 1024 - 100}}},
        {"past the end", MiB - 512, 2048, {{MiB, 1536}}},
        {"all readable", 32 * KiB, 4096, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> out(c.length);
        std::vector<dal::ReadFailure> lost;
        std::uint64_t total = 0;
        for (const auto& area : c.lost) total += area.length;
        EXPECT_EQ(dal::read_or_zero(src, c.offset, out, scratch, lost), total);
        EXPECT_EQ(lost, c.lost);
    }
}
