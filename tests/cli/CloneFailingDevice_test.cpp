// tarnvik clone of a real failing block device: nbdkit serves an image whose chosen areas fail
// with EIO (its ddrescue filter, fed a map of the bad areas), nbdfuse makes that a file, and a
// loop device is attached to the file. The clone is interrupted with Ctrl-C (SIGINT) and resumed.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/LoopDevice.h"
#include "tests/support/NbdFailingFile.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik::testkit;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

}  // namespace

TEST(CloneFailingDevice, ClonesAndResumesALoopDeviceOverAFailingNbdExport) {
    TARNVIK_REQUIRE_TOOLS("nbdkit", "nbdfuse", "fusermount3", "timeout");
    TARNVIK_REQUIRE_LOOP_DEVICES();
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "needs FUSE (/dev/fuse)";
    TempDir dir;
    const auto bytes = pseudo_random_bytes(64 * MiB, 61);
    write_file_bytes(dir / "disk.img", bytes);
    // Two 4 KiB areas fail, as in a drive with a few bad sectors.
    const std::string bad =
        "0 + 1\n0x0 0x800000 +\n0x800000 0x1000 -\n0x801000 0x1FFF000 +\n"
        "0x2800000 0x1000 -\n0x2801000 0x17FF000 +\n";
    write_file_bytes(dir / "bad.map", std::vector<std::uint8_t>(bad.begin(), bad.end()));
    NbdFailingFile served(dir, dir / "disk.img", dir / "bad.map");
    if (!served.ready()) GTEST_SKIP() << "nbdfuse did not serve the image: " << served.log();
    std::string error;
    auto loop = LoopDevice::attach(served.file(), error);
    ASSERT_TRUE(loop) << error;

    const auto image = dir / "out" / "rescued.img";
    fs::create_directory(dir / "out");
    const std::string clone = shell_quote(tarnvik_cli_path()) + " clone " + shell_quote(loop->node()) + " " + q(image) +
                              " --confirm ERASE";
    // Ctrl-C once the clone has started (its map is written before the first read).
    auto first = run_command(clone + " >" + q(dir / "first.txt") + " 2>&1 & p=$!; i=0; while [ ! -e " +
                             q(image.string() + ".map") + " ] && [ $i -lt 200 ]; do sleep 0.01; i=$((i+1)); done; " +
                             "kill -INT $p; wait $p; echo exit=$?; cat " + q(dir / "first.txt"));
    EXPECT_NE(first.output.find("exit=130"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("Interrupted: "), std::string::npos) << first.output;
    EXPECT_NE(first.output.find(" bytes rescued, resume with the same command"), std::string::npos) << first.output;
    EXPECT_FALSE(fs::exists(image)) << "an interrupted clone left an image that looks finished";

    auto second = run_command(clone);
    EXPECT_EQ(second.exit_code, 3) << second.output;
    EXPECT_NE(second.output.find("Status: PartlyUnreadable"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find(
                  "Clone finished: 8192 bytes in 2 areas could not be read (zeros in the image, listed in " +
                  image.string() + ".map); the rest is verified block by block against what was read over 2 runs."),
              std::string::npos)
        << second.output;
    auto expected = bytes;
    std::fill_n(expected.begin() + 8 * MiB, 4096, 0);
    std::fill_n(expected.begin() + 40 * MiB, 4096, 0);
    EXPECT_TRUE(read_file_bytes(image) == expected);
    if (have_tool("ddrescuelog")) {
        auto status = run_command("ddrescuelog -t " + q(image.string() + ".map"));
        EXPECT_NE(status.output.find("bad-sector:     8192 B,  in      2 area(s)"), std::string::npos) << status.output;
    }
}
