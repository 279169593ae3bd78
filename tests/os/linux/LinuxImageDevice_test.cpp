// Regular files open as read-only disk images with the read contract of a drive.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <thread>

#include "dal/RawDeviceBlockSource.h"
#include "os/IRawDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using tarnvik::testkit::TempDir;

// The image is 10 * 512 + 100 = 5220 bytes long. The byte size keeps all 5220, while the sector
// count is rounded down to 10, so the count times 512 is less than the size and must not be used
// in its place.
TEST(LinuxImageDevice, GeometryAndIdentity) {
    TempDir dir;
    auto bytes = testkit::pseudo_random_bytes(10 * 512 + 100, 1);
    testkit::write_file_bytes(dir / "disk.img", bytes);
    auto dev = os::open_raw_device((dir / "disk.img").string());
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->geometry().size_bytes, bytes.size());
    EXPECT_EQ(dev->geometry().sector_count, 10u);
    EXPECT_EQ(dev->geometry().logical_sector_size, 512u);
    EXPECT_EQ(dev->info().bus, dal::BusType::FileBackedVirtual);
    EXPECT_EQ(dev->info().model, "disk.img");
    EXPECT_TRUE(dev->volumes().empty());
    EXPECT_FALSE(dev->health().available);
}

// Two kinds of odd request are told apart. Reaching the end of the image is no error and shows
// only in bytes_read, whereas an offset or length that is not a multiple of 512 fails with EINVAL.
// Here the whole sectors end at 2048, and 100 bytes follow.
TEST(LinuxImageDevice, ReadsWholeSectorsAndRefusesTheRest) {
    TempDir dir;
    auto bytes = testkit::pseudo_random_bytes(4 * 512 + 100, 2);
    testkit::write_file_bytes(dir / "disk.img", bytes);
    dal::RawDeviceBlockSource src(os::open_raw_device((dir / "disk.img").string()));
    std::vector<std::uint8_t> buf(1024);
    auto r = src.read(512, buf);
    ASSERT_TRUE(r.complete(1024));
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), bytes.begin() + 512));
    EXPECT_GE(r.elapsed_us, 0);

    // The partial last sector is readable, and comes back short.
    r = src.read(2048, buf);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.bytes_read, 100u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 100, bytes.begin() + 2048));
    // Past the end: short, no error.
    r = src.read(8192, buf);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.bytes_read, 0u);

    // The first pair has a bad offset, the second a length below one sector, the third a length
    // one byte over it, so each condition is tried while the other is met.
    for (auto [off, len] : {std::pair<std::uint64_t, std::size_t>{1, 512}, {0, 100}, {512, 513}}) {
        std::vector<std::uint8_t> b(len);
        r = src.read(off, b);
        // Has to be an ASSERT, as the next lines dereference the error.
        ASSERT_TRUE(r.error) << off << "+" << len;
        EXPECT_EQ(r.error->os_error, static_cast<std::uint32_t>(EINVAL));
        EXPECT_EQ(r.error->offset, off);
        EXPECT_EQ(r.error->length, len);
        EXPECT_EQ(r.bytes_read, 0u);
    }
}

TEST(LinuxImageDevice, NeverWritesTheImage) {
    TempDir dir;
    auto bytes = testkit::pseudo_random_bytes(4096, 3);
    testkit::write_file_bytes(dir / "ro.img", bytes);
    ::chmod((dir / "ro.img").c_str(), 0444);
    auto dev = os::open_raw_device((dir / "ro.img").string());
    ASSERT_TRUE(dev);  // read-only files open: nothing needs write access
    // The device is handed over to the temporary source, so dev must not be used after this line.
    EXPECT_FALSE(dal::RawDeviceBlockSource(std::move(dev)).is_writable());
    EXPECT_EQ(testkit::read_file_bytes(dir / "ro.img"), bytes);
}

// Eight threads read through one shared source with no lock around it. Each has its own buffer,
// and mismatches are only counted, in an atomic, to be judged once after the joins.
TEST(LinuxImageDevice, ConcurrentReads) {
    TempDir dir;
    auto bytes = testkit::pseudo_random_bytes(1 << 20, 4);
    testkit::write_file_bytes(dir / "disk.img", bytes);
    dal::RawDeviceBlockSource src(os::open_raw_device((dir / "disk.img").string()));
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::uint8_t> buf(4096);
            for (int i = 0; i < 200; ++i) {
                // Gives offsets on a 4096 grid that differ between threads. For t = 1 and i = 2,
                // (977 + 262) % 256 = 215, so the read starts at 880640. The highest is 255 *
                // 4096, whose read ends exactly at the 1 MiB image size, so a short read is always
                // a failure here.
                std::uint64_t off = ((t * 977 + i * 131) % 256) * 4096ull;
                auto r = src.read(off, buf);
                if (!r.complete(4096) || !std::equal(buf.begin(), buf.end(), bytes.begin() + off)) ++bad;
            }
        });
    // The threads hold references to src, bytes and bad, so they must be finished before the count
    // is read and these locals go away.
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

// Linux lets a directory be opened for reading, so a successful open is not enough to accept a
// path as an image; the factory has to return nothing for it.
TEST(LinuxImageDevice, MissingPathAndDirectoryGiveNothing) {
    TempDir dir;
    EXPECT_FALSE(os::open_raw_device((dir / "absent.img").string()));
    EXPECT_FALSE(os::open_raw_device(dir.path().string()));
}
