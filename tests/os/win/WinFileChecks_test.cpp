// The Windows side of the file-safety checks: output files never written through a directory,
// device paths told from files, and file identity.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/Utf8Path.h"
#include "os/FileSystemProbe.h"
#include "os/IOutputFile.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using tarnvik::testkit::TempDir;

TEST(WinFileChecks, PathsNamingDevices) {
    const std::pair<const char*, bool> table[] = {
        {"\\\\.\\PhysicalDrive0", true},
        {"\\\\.\\C:", true},
        {"//./PhysicalDrive1", true},
        {"\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Partition1", true},
        {"\\\\?\\Volume{3f1e0a2c-0000-0000-0000-100000000000}\\", true},
        {"\\\\?\\C:\\images\\disk.img", false},
        {"\\\\?\\UNC\\server\\share\\disk.img", false},
        {"C:\\images\\disk.img", false},
        {"\\\\server\\share\\disk.img", false},
        {"disk.img", false},
    };
    for (auto [path, device] : table) {
        // Each path is tried in both argument positions beside an ordinary file, so one device
        // path on either side must be enough to give true.
        EXPECT_EQ(os::path_names_device(path, "C:\\x"), device) << path;
        EXPECT_EQ(os::path_names_device("C:\\x", path), device) << path;
    }
}

TEST(WinFileChecks, OutputFileModes) {
    TempDir dir;
    const std::string path = path_to_utf8(dir / "out.bin");
    testkit::write_file_bytes(dir / "out.bin", {1, 2, 3, 4, 5, 6, 7, 8});

    // CreateNew must fail before touching the data: the error is Exists, no file object comes
    // back, and the 8 bytes stay.
    auto exists = os::open_output_file(path, os::OutputMode::CreateNew);
    EXPECT_EQ(exists.error, os::OutputOpenError::Exists);
    EXPECT_FALSE(exists.file);
    EXPECT_EQ(testkit::read_file_bytes(dir / "out.bin").size(), 8u);  // untouched

    // Truncation shows in the size: 3 bytes replace 8, and the whole file is compared, so a
    // leftover tail of old bytes would fail.
    auto opened = os::open_output_file(path, os::OutputMode::CreateOrTruncate);
    ASSERT_EQ(opened.error, os::OutputOpenError::None);
    const std::uint8_t bytes[3] = {9, 9, 9};
    EXPECT_TRUE(opened.file->write(bytes, 3));
    EXPECT_TRUE(opened.file->close());
    // Only the first close can report success; a second one returns false, so a caller must keep
    // the first result.
    EXPECT_FALSE(opened.file->close());
    EXPECT_EQ(testkit::read_file_bytes(dir / "out.bin"), (std::vector<std::uint8_t>{9, 9, 9}));

    auto fresh = os::open_output_file(path_to_utf8(dir / "new.bin"), os::OutputMode::CreateNew);
    ASSERT_EQ(fresh.error, os::OutputOpenError::None);
    EXPECT_TRUE(fresh.file->close());
    EXPECT_TRUE(std::filesystem::exists(dir / "new.bin"));

    // A directory is refused even in the mode that may replace things, and it must still be a
    // directory afterwards.
    std::filesystem::create_directory(dir / "sub");
    auto folder = os::open_output_file(path_to_utf8(dir / "sub"), os::OutputMode::CreateOrTruncate);
    EXPECT_EQ(folder.error, os::OutputOpenError::NotRegularFile);
    EXPECT_FALSE(folder.file);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
}

TEST(WinFileChecks, SameFile) {
    TempDir dir;
    testkit::write_file_bytes(dir / "disk.img", std::vector<std::uint8_t>(4096, 0));
    testkit::write_file_bytes(dir / "other.img", std::vector<std::uint8_t>(4096, 0));
    const std::string image = path_to_utf8(dir / "disk.img");
    EXPECT_TRUE(os::same_file(image, image));
    // The extra "." makes the two texts differ, so comparing strings would not be enough here.
    EXPECT_TRUE(os::same_file(image, path_to_utf8(dir / "." / "disk.img")));
    // Both files hold the same 4096 zeros, so equal content must not be taken for the same file.
    EXPECT_FALSE(os::same_file(image, path_to_utf8(dir / "other.img")));
    EXPECT_FALSE(os::same_file(image, path_to_utf8(dir / "missing.img")));
}
