// The guard every output passes: an output that is the source under any name is refused; a file
// beside an image source is not on the drive being read.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "common/Utf8Path.h"
#include "operations/CloneJob.h"
#include "operations/OutputFolder.h"
#include "operations/SameDriveGuard.h"
#include "safety/ConfirmationToken.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
namespace fs = std::filesystem;

TEST(SameDriveGuard, TheSourceUnderAnyNameIsRefused) {
    testkit::TempDir dir;
    const auto image = dir / "card.img";
    testkit::write_file_bytes(image, testkit::pseudo_random_bytes(4096, 1));
    fs::create_symlink(image, dir / "link.img");
    fs::create_hard_link(image, dir / "hard.img");
    fs::create_directory(dir / "sub");
    struct Case {
        fs::path output;
        operations::OutputPlace place;
    };
    const Case cases[] = {
        {image, operations::OutputPlace::IsTheSource},
        {dir / "sub" / ".." / "card.img", operations::OutputPlace::IsTheSource},
        {dir / "link.img", operations::OutputPlace::IsTheSource},
        {dir / "hard.img", operations::OutputPlace::IsTheSource},
        {dir / "other.img", operations::OutputPlace::OtherDrive},
        {dir / "sub", operations::OutputPlace::OtherDrive},
    };
    for (const auto& c : cases)
        EXPECT_EQ(operations::output_place(image.string(), c.output.string()), c.place) << c.output;
}

// Both programs' same-drive check: a target on a file system mounted from the drive being read
// is refused, as is the drive or image itself; anything that cannot be traced is allowed.
TEST(SameDriveGuard, RefusesTargetsOnTheDriveBeingRead) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TARNVIK_REQUIRE_TOOLS("mkfs.ext4", "mount");
    testkit::TempDir dir;
    const auto image = dir / "drive.img";
    const auto mnt = dir / "mnt";
    std::string error;
    auto loop = testkit::mount_new_ext4(image, 16, mnt, error);
    ASSERT_TRUE(loop) << error;

    const std::string node = loop->node();
    struct Case {
        std::string target, drive;
        bool other;
    };
    const Case cases[] = {
        {(mnt / "recovered").string(), node, false},
        {(mnt / "not/made/yet/clone.img").string(), node, false},  // judged by the nearest existing folder
        {node, node, false},
        {(mnt / "recovered").string(), image.string(), false},  // mounted from a loop device over the image
        {image.string(), image.string(), false},
        {(dir / "copy.img").string(), image.string(), true},
        {(mnt / "recovered").string(), "", true},
        {(mnt / "recovered").string(), (dir / "missing.img").string(), true},  // a drive that cannot be found
        {"/dev/shm/tarnvik-elsewhere", node, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(operations::output_place(c.drive, c.target) == operations::OutputPlace::OtherDrive, c.other)
            << c.target << " vs " << c.drive;
}

// The spellings Windows has for one file: forward slashes, the "\\?\" prefix, another case,
// dot segments, a hard link. A clone onto the image and a recovery into it are refused under
// each of them.
TEST(SameDriveGuard, TheSourceUnderAnyWindowsNameIsRefused) {
#ifndef _WIN32
    GTEST_SKIP() << "Windows path forms";
#else
    testkit::TempDir dir;
    const auto image = dir / "card.img";
    testkit::write_file_bytes(image, testkit::pseudo_random_bytes(4096, 2));
    fs::create_hard_link(image, dir / "hard.img");
    fs::create_directory(dir / "sub");
    const std::string source = path_to_utf8(image);
    ASSERT_EQ(source.find('/'), std::string::npos) << source;  // C:\... as Windows gives it
    std::string slashes = source, upper = source;
    for (char& c : slashes)
        if (c == '\\') c = '/';
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string output;
        operations::OutputPlace place;
    };
    const Case cases[] = {
        {source, operations::OutputPlace::IsTheSource},
        {slashes, operations::OutputPlace::IsTheSource},
        {"\\\\?\\" + source, operations::OutputPlace::IsTheSource},
        {upper, operations::OutputPlace::IsTheSource},
        {path_to_utf8(dir / "sub" / ".." / "." / "card.img"), operations::OutputPlace::IsTheSource},
        {path_to_utf8(dir / "hard.img"), operations::OutputPlace::IsTheSource},
        {path_to_utf8(dir / "other.img"), operations::OutputPlace::OtherDrive},
        {"\\\\?\\" + path_to_utf8(dir / "sub"), operations::OutputPlace::OtherDrive},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(operations::output_place(source, c.output), c.place) << c.output;
        if (c.place != operations::OutputPlace::IsTheSource) continue;
        const auto clone = operations::open_clone_job(source, c.output);
        EXPECT_EQ(clone.error, operations::CloneJobError::Refused) << c.output;
        EXPECT_FALSE(clone.job);
        auto token = safety::issue_confirmation_token(operations::output_folder_confirmation(c.output), c.output);
        ASSERT_TRUE(token) << c.output;
        const auto folder = operations::open_output_folder(source, c.output, *token);
        EXPECT_EQ(folder.error, operations::OutputFolderError::Refused) << c.output;
        EXPECT_EQ(folder.place, operations::OutputPlace::IsTheSource) << c.output;
    }
    EXPECT_EQ(testkit::read_file_bytes(image), testkit::pseudo_random_bytes(4096, 2));
#endif
}
