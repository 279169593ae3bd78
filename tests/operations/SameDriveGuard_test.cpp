// The guard every output passes: an output that is the source under any name is refused; a file
// beside an image source is not on the drive being read.
#include <gtest/gtest.h>

#include <filesystem>

#include "operations/SameDriveGuard.h"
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
