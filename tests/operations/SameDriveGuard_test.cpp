// The guard every output passes: an output that is the source under any name is refused; a file
// beside an image source is not on the drive being read.
#include <gtest/gtest.h>

#include <filesystem>

#include "operations/SameDriveGuard.h"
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
