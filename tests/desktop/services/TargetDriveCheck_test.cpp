// targetIsOnOtherDrive on Linux: a target on a file system mounted from the drive being read is
// refused, as is the drive or image itself; anything that cannot be traced is allowed.
#include <gtest/gtest.h>

#include "desktop/services/TargetDriveCheck.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using desktop::targetIsOnOtherDrive;

TEST(TargetDriveCheck, RefusesTargetsOnTheDriveBeingRead) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TARNVIK_REQUIRE_TOOLS("mkfs.ext4", "mount");
    testkit::TempDir dir;
    const auto image = dir / "drive.img";
    const auto mnt = dir / "mnt";
    std::string error;
    auto loop = testkit::mount_new_ext4(image, 16, mnt, error);
    ASSERT_TRUE(loop) << error;

    const auto q = [](const std::filesystem::path& p) { return QString::fromStdString(p.string()); };
    const QString node = QString::fromStdString(loop->node());
    struct Case {
        QString target, drive;
        bool other;
    };
    const Case cases[] = {
        {q(mnt / "recovered"), node, false},
        {q(mnt / "not/made/yet/clone.img"), node, false},  // judged by the nearest existing folder
        {node, node, false},
        {q(mnt / "recovered"), q(image), false},  // mounted from a loop device over the image
        {q(image), q(image), false},
        {q(dir / "copy.img"), q(image), true},
        {q(mnt / "recovered"), "", true},
        {q(mnt / "recovered"), q(dir / "missing.img"), true},  // a drive that cannot be found
        {"/dev/shm/tarnvik-elsewhere", node, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(targetIsOnOtherDrive(c.target, c.drive), c.other)
            << c.target.toStdString() << " vs " << c.drive.toStdString();
}
