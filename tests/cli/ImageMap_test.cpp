// A drive that fails in four places (nbdkit's ddrescue filter through FUSE) is cloned, and the
// image is read with the map the clone wrote beside it: recover names the 8 files the areas
// touch, as recovering from the drive itself does, and exits 3; quick grades them damaged,
// partitions names the map, deep lists the areas. Without its map the image would pass for
// whole; --map names a map that is elsewhere, and one of another image is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/cli/TarnvikRun.h"
#include "tests/support/FailingDrive.h"
#include "tests/support/NbdFailingFile.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik::testkit;
namespace fs = std::filesystem;

namespace {

struct Recovery {
    int exit_code = -1;
    std::set<std::string> unreadable, recovered;
    nlohmann::json summary;
    std::string err;
};

Recovery recover(const std::string& args, const fs::path& out) {
    const auto r = run_tarnvik("recover --json " + args + " --out " + q(out));
    Recovery recovery;
    recovery.exit_code = r.exit_code;
    recovery.err = r.err;
    for (const auto& record : json_lines(r.out)) {
        EXPECT_FALSE(record.is_discarded()) << r.out;
        if (record.is_discarded()) continue;
        if (record["record"] == "summary") recovery.summary = record;
        if (record["record"] == "unreadable") recovery.unreadable.insert(record["path"].get<std::string>());
        if (record["record"] == "recovered") recovery.recovered.insert(record["path"].get<std::string>());
    }
    return recovery;
}

}  // namespace

TEST(ImageMap, AClonedFailingDriveIsRecoveredFromItsImageWithTheDamageNamed) {
    TARNVIK_REQUIRE_TOOLS("nbdkit", "nbdfuse", "fusermount3", "sfdisk", "mkfs.vfat", "mcopy", "truncate", "dd");
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "needs FUSE (/dev/fuse)";
    TempDir dir;
    FailingDrive drive;
    ASSERT_TRUE(make_failing_drive(dir, drive));
    // Undelayed: the clone reads the whole drive, a page at a time once a read has failed.
    NbdFailingFile served(dir, drive.image, drive.bad_map, NbdFailingFile::Pace{"0ms", ""});
    if (!served.ready()) GTEST_SKIP() << "nbdfuse did not serve the image: " << served.log();

    // Straight from the drive: the 8 files with unreadable bytes.
    const Recovery from_drive = recover(q(served.file()), dir / "from-drive");
    EXPECT_EQ(from_drive.exit_code, 3) << from_drive.err;
    EXPECT_EQ(from_drive.unreadable, drive.damaged);

    fs::create_directory(dir / "out");
    const auto image = dir / "out" / "rescued.img";
    auto r = run_tarnvik("clone " + q(served.file()) + " " + q(image) + " --confirm ERASE");
    ASSERT_EQ(r.exit_code, 3) << r.out << r.err;
    ASSERT_TRUE(fs::exists(image.string() + ".map"));
    std::uint64_t lost = 0;
    for (const auto& a : drive.areas) lost += a.length;

    // From the image, read with the map beside it: the same 8, exit 3, and the 52 others whole.
    const Recovery from_image = recover(q(image), dir / "from-image");
    EXPECT_EQ(from_image.exit_code, 3) << from_image.err;
    EXPECT_EQ(from_image.unreadable, drive.damaged);
    EXPECT_EQ(from_image.summary["unreadable"], 8) << from_image.summary.dump();
    EXPECT_EQ(from_image.recovered.size(), 52u);
    EXPECT_NE(from_image.err.find("is read with the map of its rescue, " + image.string() + ".map: 4 areas (" +
                                  std::to_string(lost) + " bytes)"),
              std::string::npos)
        << from_image.err;
    for (const auto& path : from_image.recovered)
        EXPECT_TRUE(read_file_bytes(dir / "from-image" / "partition-0" / path.substr(1)) == drive.files.at(path)) << path;

    r = run_tarnvik("quick --json " + q(image));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::set<std::string> damaged;
    const auto listing = nlohmann::json::parse(r.out, nullptr, false);
    for (const auto& e : listing["entries"])
        if (e["recoverability"] == "Damaged") damaged.insert(e["path"].get<std::string>());
    EXPECT_EQ(damaged, drive.damaged);

    r = run_tarnvik("partitions " + q(image));
    EXPECT_NE(r.out.find("Map: " + image.string() + ".map: 4 areas (" + std::to_string(lost) +
                         " bytes) not rescued, read as unreadable\n"),
              std::string::npos)
        << r.out;

    r = run_tarnvik("deep --json " + q(image));
    nlohmann::json summary;
    for (const auto& line : json_lines(r.out))
        if (line["record"] == "summary") summary = line;
    ASSERT_EQ(summary["defects"].size(), 4u) << r.out;
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(summary["defects"][k]["offset"], drive.areas[k].offset);
        EXPECT_EQ(summary["defects"][k]["length"], drive.areas[k].length);
    }

    // A clone of the image loses what the first one lost, and says so; it never writes its own
    // map over the one the image is read with.
    r = run_tarnvik("clone " + q(image) + " " + q(dir / "copy.img") + " --confirm ERASE");
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_NE(r.out.find(std::to_string(lost) + " bytes in 4 areas could not be read"), std::string::npos) << r.out;
    r = run_tarnvik("clone " + q(image) + " " + q(dir / "copy2.img") + " --map " + q(image.string() + ".map") +
                    " --confirm ERASE");
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("the clone's map would be written over " + image.string() + ".map"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "copy2.img.part"));

    // Without its map the image passes for whole; --map finds the map wherever it is.
    fs::rename(image.string() + ".map", dir / "moved.map");
    const Recovery unmapped = recover(q(image), dir / "unmapped");
    EXPECT_EQ(unmapped.exit_code, 0) << unmapped.err;
    EXPECT_TRUE(unmapped.unreadable.empty());
    const Recovery mapped = recover(q(image) + " --map " + q(dir / "moved.map"), dir / "mapped");
    EXPECT_EQ(mapped.exit_code, 3) << mapped.err;
    EXPECT_EQ(mapped.unreadable, drive.damaged);

    // The map of another image is refused, beside the image or named.
    run_command("truncate -s 32M " + q(dir / "small.img"));
    r = run_tarnvik("quick " + q(dir / "small.img") + " --map " + q(dir / "moved.map"));
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("the map " + (dir / "moved.map").string() + " covers " +
                         std::to_string(fs::file_size(image)) + " bytes, the image " + (dir / "small.img").string() +
                         " has 33554432: it is the map of another image"),
              std::string::npos)
        << r.err;
    fs::copy_file(dir / "moved.map", dir / "small.img.map");
    r = run_tarnvik("recover " + q(dir / "small.img") + " --out " + q(dir / "never"));
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("it is the map of another image"), std::string::npos) << r.err;
}
