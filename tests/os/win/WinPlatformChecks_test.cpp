// The same-drive check for image sources, on Windows. Drive sources need real disks and
// volumes, which wine does not have.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/Utf8Path.h"
#include "os/PlatformChecks.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using tarnvik::testkit::TempDir;

TEST(WinPlatformChecks, ImageSourceIsOnlyTheImageItself) {
    TempDir dir;
    testkit::write_file_bytes(dir / "disk.img", std::vector<std::uint8_t>(4096, 0));
    testkit::write_file_bytes(dir / "other.img", std::vector<std::uint8_t>(4096, 0));
    const std::string image = path_to_utf8(dir / "disk.img");
    struct Case {
        std::string target;
        bool other_drive;
    };
    // For an image source only the image file itself counts as the same place. The "sub" and ".."
    // spelling resolves back to the image although "sub" is never created, while other.img in the
    // very same folder is fine as a target. The last target lies in a folder that does not exist
    // and must still get an answer.
    const Case cases[] = {
        {image, false},
        {path_to_utf8(dir / "." / "disk.img"), false},
        {path_to_utf8(dir / "sub" / ".." / "disk.img"), false},
        {path_to_utf8(dir / "other.img"), true},
        {path_to_utf8(dir / "new" / "out.img"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(os::target_is_on_other_drive(c.target, image), c.other_drive) << c.target;
    EXPECT_TRUE(os::target_is_on_other_drive(image, ""));
}
