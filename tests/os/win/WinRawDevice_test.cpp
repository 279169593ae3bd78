// WinRawDevice's read path on an image file: overlapped unbuffered reads, the image's
// geometry, and requests that are not whole sectors refused as Windows refuses them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/Utf8Path.h"
#include "dal/RawDeviceBlockSource.h"
#include "os/IRawDevice.h"
#include "os/win/WinRawDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using tarnvik::testkit::TempDir;

namespace {

constexpr std::uint32_t kErrorInvalidParameter = 87;

}  // namespace

TEST(WinRawDevice, ImageGeometryAndIdentity) {
    TempDir dir;
    // The length is 32868 bytes: 64 whole sectors of 512 and a tail of 100. Below, size_bytes must
    // keep the tail while sector_count counts whole sectors only, giving 64.
    const auto bytes = testkit::pseudo_random_bytes(64 * 512 + 100, 11);
    // A non-ASCII name checks the UTF-8 path on its way to CreateFileW.
    const std::string name = "disk-\xC3\xA5.img";
    testkit::write_file_bytes(dir.path() / utf8_path(name), bytes);
    const std::string path = path_to_utf8(dir.path() / utf8_path(name));
    auto dev = os::open_raw_device(path);
    ASSERT_TRUE(dev);
    EXPECT_TRUE(dev->is_open());
    EXPECT_EQ(dev->info().physical_path, path);
    EXPECT_EQ(dev->info().model, name);
    EXPECT_EQ(dev->info().bus, dal::BusType::FileBackedVirtual);
    const auto g = dev->geometry();
    EXPECT_EQ(g.size_bytes, bytes.size());
    EXPECT_EQ(g.sector_count, 64u);
    EXPECT_EQ(g.logical_sector_size, 512u);
    EXPECT_EQ(g.physical_sector_size, 512u);
    EXPECT_FALSE(g.is_512e);
    EXPECT_TRUE(dev->volumes().empty());
    EXPECT_FALSE(dev->health().available);

    // A failed open gives a null result, not a device that is closed. The last of these paths
    // relies on the machine having no disk numbered 99.
    EXPECT_FALSE(os::open_raw_device(path_to_utf8(dir / "missing.img")));
    EXPECT_FALSE(os::open_raw_device(""));
    EXPECT_FALSE(os::open_raw_device("\\\\.\\PhysicalDrive99"));
    // Building the class directly goes round open_raw_device, which would have returned null, and
    // so leaves an object whose open failed. Reading from it must give an error and an elapsed
    // time of 0, not crash.
    os::win::WinRawDevice closed(path_to_utf8(dir / "missing.img"));
    EXPECT_FALSE(closed.is_open());
    std::vector<std::uint8_t> buf(512);
    auto r = closed.read(0, buf);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->os_error, 6u);  // ERROR_INVALID_HANDLE
    EXPECT_EQ(r.elapsed_us, 0);
}

TEST(WinRawDevice, AlignedOverlappedReads) {
    TempDir dir;
    const auto bytes = testkit::pseudo_random_bytes((5u << 20) + 100, 12);
    testkit::write_file_bytes(dir / "disk.img", bytes);
    dal::RawDeviceBlockSource src(os::open_raw_device(path_to_utf8(dir / "disk.img")));
    struct Case {
        std::uint64_t offset;
        std::size_t length;
        std::size_t want;  // bytes expected back
    };
    // The end is at 5 MiB + 100, so end - 100 is exactly 5 MiB and still sector-aligned. All
    // offsets and lengths in the table are multiples of 512; only the data runs short. The fourth
    // case starts at 4 MiB + 512 and asks for 1048576 bytes, but 1048164 are left, which is 1 MiB
    // - 512 + 100.
    const std::uint64_t end = bytes.size();
    const Case cases[] = {
        {0, 512, 512},
        {512, 4096, 4096},
        {1u << 20, 1u << 20, 1u << 20},                        // 1 MiB at 1 MiB
        {(4u << 20) + 512, 1u << 20, (1u << 20) - 512 + 100},  // runs into the partial last sector
        {end - 100, 512, 100},                                 // the partial last sector alone
        {end - 100 + 512, 512, 0},                             // past the end: short, no error
        {64u << 20, 4096, 0},
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        // The filler makes a read visible that reports bytes it never stored: 0xCC throughout
        // would not match the pseudo-random source.
        std::vector<std::uint8_t> buf(c.length, 0xCC);
        const auto r = src.read(c.offset, buf);
        ASSERT_FALSE(r.error) << r.error->os_error;
        ASSERT_EQ(r.bytes_read, c.want);
        EXPECT_GE(r.elapsed_us, 0);
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + c.want, bytes.begin() + c.offset));
    }
}

TEST(WinRawDevice, UnalignedRequestsRefusedLikeWindows) {
    TempDir dir;
    const auto bytes = testkit::pseudo_random_bytes(16 * 512, 13);
    testkit::write_file_bytes(dir / "disk.img", bytes);
    auto dev = os::open_raw_device(path_to_utf8(dir / "disk.img"));
    ASSERT_TRUE(dev);
    // The pairs break the rule in turn by offset alone (1 and 511), by length alone (100 and 513)
    // and by both (256, 256). Every request lies inside the 8192-byte file, so the end of the file
    // cannot be the reason for a refusal.
    const std::pair<std::uint64_t, std::size_t> requests[] = {{1, 512}, {0, 100}, {512, 513}, {511, 1024}, {256, 256}};
    for (auto [offset, length] : requests) {
        std::vector<std::uint8_t> buf(length, 0xCC);
        const auto r = dev->read(offset, buf);
        ASSERT_TRUE(r.error) << offset << "+" << length;
        EXPECT_EQ(r.error->os_error, kErrorInvalidParameter);
        // The error carries the offset and length as asked for, not rounded to sectors, so a
        // caller can tell which request was refused.
        EXPECT_EQ(r.error->offset, offset);
        EXPECT_EQ(r.error->length, length);
        EXPECT_EQ(r.bytes_read, 0u);
        EXPECT_EQ(r.elapsed_us, 0);  // never issued
        EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](std::uint8_t b) { return b == 0xCC; }));
    }
}

// Six threads share one source and make 64 reads of 8 KiB each. The file has 256 such blocks, so
// threads 0 to 3 cover it once, and the modulo sends threads 4 and 5 back to blocks 0 to 127:
// block 256 becomes offset 0. Those blocks are therefore read by two threads, possibly at the same
// time.
TEST(WinRawDevice, ConcurrentReads) {
    TempDir dir;
    const auto bytes = testkit::pseudo_random_bytes(2u << 20, 14);
    testkit::write_file_bytes(dir / "disk.img", bytes);
    dal::RawDeviceBlockSource src(os::open_raw_device(path_to_utf8(dir / "disk.img")));
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::uint8_t> buf(8192);
            for (int i = 0; i < 64; ++i) {
                const std::uint64_t offset = (static_cast<std::uint64_t>(t * 64 + i) * 8192) % bytes.size();
                const auto r = src.read(offset, buf);
                // The file is a whole number of 8 KiB blocks, so no read crosses its end and a
                // short one is a failure too. Workers only count failures; the one expectation
                // runs after the join.
                if (!r.complete(buf.size()) || !std::equal(buf.begin(), buf.end(), bytes.begin() + offset)) ++bad;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}
