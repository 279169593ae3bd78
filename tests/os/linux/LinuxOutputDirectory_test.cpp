// Output folders opened once: names looked at, made, opened, renamed and removed relative to the
// opened folder, never through a link, and the folder followed wherever it is moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "os/OutputDirectory.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using os::EntryKind;
using os::OutputMode;
namespace fs = std::filesystem;

TEST(LinuxOutputDirectory, NeverGoesThroughALink) {
    testkit::TempDir dir;
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out" / "link");
    fs::create_directory_symlink(dir / "out", dir / "out-link");
    testkit::write_file_bytes(dir / "elsewhere" / "victim", {7});

    EXPECT_EQ(os::open_output_directory((dir / "out-link").string()).error, os::OutputOpenError::NotRegularFile);
    EXPECT_EQ(os::open_output_directory((dir / "missing").string()).error, os::OutputOpenError::Missing);
    auto out = std::move(os::open_output_directory((dir / "out").string()).directory);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->entry("link").kind, EntryKind::Other);
    bool made = true;
    EXPECT_FALSE(out->open_folder("link", true, &made));
    EXPECT_FALSE(made);
    EXPECT_FALSE(out->open_file("link", OutputMode::CreateOrTruncate).file);
    EXPECT_FALSE(out->open_for_reading("link"));
    for (const char* bad : {"", ".", "..", "a/b", "../escape"}) {
        EXPECT_FALSE(os::is_plain_name(bad)) << bad;
        EXPECT_FALSE(out->open_file(bad, OutputMode::CreateNew).file) << bad;
        EXPECT_FALSE(out->open_folder(bad, true, nullptr)) << bad;
    }
    EXPECT_EQ(testkit::read_file_bytes(dir / "elsewhere" / "victim"), std::vector<std::uint8_t>{7});
    EXPECT_EQ(testkit::files_below(dir / "elsewhere").size(), 1u);
}

// A folder opened once keeps its handle: moved away, or replaced by a link, what is made through
// the handle lands in the folder that was opened.
TEST(LinuxOutputDirectory, FollowsTheOpenedFolderNotItsName) {
    testkit::TempDir dir;
    fs::create_directory(dir / "elsewhere");
    auto out = std::move(os::open_output_directory(dir.path().string()).directory);
    ASSERT_TRUE(out);
    bool made = false;
    auto sub = out->open_folder("sub", true, &made);
    ASSERT_TRUE(sub);
    EXPECT_TRUE(made);
    fs::rename(dir / "sub", dir / "moved");
    fs::create_directory_symlink(dir / "elsewhere", dir / "sub");
    auto file = sub->open_file("f.bin", OutputMode::CreateNew);
    ASSERT_TRUE(file.file);
    const std::uint8_t data[] = {1, 2, 3};
    ASSERT_TRUE(file.file->write(data, 3));
    ASSERT_TRUE(file.file->close());
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_EQ(testkit::read_file_bytes(dir / "moved" / "f.bin"), (std::vector<std::uint8_t>{1, 2, 3}));

    // Renames stay in the folder; without replace a taken name is refused.
    testkit::write_file_bytes(dir / "moved" / "g.bin", {9});
    EXPECT_EQ(sub->rename("f.bin", "g.bin", false), os::RenameOutcome::Exists);
    EXPECT_EQ(sub->rename("f.bin", "h.bin", false), os::RenameOutcome::Renamed);
    auto names = sub->names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"g.bin", "h.bin"}));
    EXPECT_EQ(sub->entry("h.bin").kind, EntryKind::File);
    EXPECT_EQ(sub->entry("h.bin").size, 3u);
}

// A temporary file a writer still holds open is not taken for a leftover; once it is closed it is.
TEST(LinuxOutputDirectory, RemovesOnlyAbandonedFiles) {
    testkit::TempDir dir;
    auto out = std::move(os::open_output_directory(dir.path().string()).directory);
    ASSERT_TRUE(out);
    auto held = out->open_file("t.part", OutputMode::CreateNew);
    ASSERT_TRUE(held.file);
    EXPECT_FALSE(out->remove_if_abandoned("t.part"));
    EXPECT_TRUE(fs::exists(dir / "t.part"));
    held.file->close();
    EXPECT_TRUE(out->remove_if_abandoned("t.part"));
    EXPECT_FALSE(fs::exists(dir / "t.part"));
    EXPECT_FALSE(out->remove_if_abandoned("t.part"));
}
