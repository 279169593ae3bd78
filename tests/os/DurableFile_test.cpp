// Giving a finished file its name: the rename that never replaces what has the name already,
// whatever that is, and leaves the file where it was then.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/Utf8Path.h"
#include "os/DurableFile.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using os::RenameOutcome;
namespace fs = std::filesystem;

namespace {

const std::vector<std::uint8_t> kNew = {1, 2, 3};
const std::vector<std::uint8_t> kOld = {9, 9};

std::string utf8(const fs::path& p) { return path_to_utf8(p); }

}  // namespace

TEST(RenameWithoutReplace, TakesAFreeNameAndNothingElse) {
    testkit::TempDir dir;
    const auto from = dir.path() / ".tarnvik-0.part";
    const auto to = dir.path() / "photo.jpg";
    testkit::write_file_bytes(from, kNew);
    EXPECT_EQ(os::rename_file_no_replace(utf8(from), utf8(to)), RenameOutcome::Renamed);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(testkit::read_file_bytes(to), kNew);

    // A file and a folder under the name stay as they are, and so does the file to be renamed.
    const auto folder = dir.path() / "DCIM";
    fs::create_directory(folder);
    testkit::write_file_bytes(from, kOld);
    EXPECT_EQ(os::rename_file_no_replace(utf8(from), utf8(to)), RenameOutcome::Exists);
    EXPECT_EQ(os::rename_file_no_replace(utf8(from), utf8(folder)), RenameOutcome::Exists);
    EXPECT_EQ(testkit::read_file_bytes(to), kNew);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(testkit::read_file_bytes(from), kOld);

    EXPECT_EQ(os::rename_file_no_replace(utf8(dir.path() / "missing"), utf8(dir.path() / "free")),
              RenameOutcome::Failed);
    EXPECT_FALSE(fs::exists(dir.path() / "free"));
}

// A link under the name, even one to nothing, is something that has the name: it is neither
// replaced nor followed.
TEST(RenameWithoutReplace, NeverReplacesOrFollowsALink) {
    testkit::TempDir dir;
    const auto from = dir.path() / "new.bin";
    const auto dangling = dir.path() / "dangling";
    const auto victim = dir.path() / "victim";
    const auto link = dir.path() / "link";
    testkit::write_file_bytes(from, kNew);
    testkit::write_file_bytes(victim, kOld);
    fs::create_symlink(dir.path() / "nowhere", dangling);
    fs::create_symlink(victim, link);
    EXPECT_EQ(os::rename_file_no_replace(utf8(from), utf8(dangling)), RenameOutcome::Exists);
    EXPECT_EQ(os::rename_file_no_replace(utf8(from), utf8(link)), RenameOutcome::Exists);
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
    EXPECT_EQ(testkit::read_file_bytes(victim), kOld);
    EXPECT_EQ(testkit::read_file_bytes(from), kNew);
}
