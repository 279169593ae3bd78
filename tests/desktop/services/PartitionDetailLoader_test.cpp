// The partition detail loader: loads finish independently with their own paths, an unopenable
// drive gives the message the pane shows, and a whole-drive file system has no table.
#include <gtest/gtest.h>

#include <map>

#include <QSignalSpy>

#include "desktop/services/PartitionDetailLoader.h"
#include "tests/desktop/services/SignalWait.h"
#include "tests/operations/DriveImage.h"

using namespace tarnvik;
using desktop::DeviceDetailResult;
using desktop::PartitionDetailLoader;
using partition::PartitionScheme;

TEST(PartitionDetailLoader, TwoLoadsArriveWithTheirOwnPaths) {
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.vfat", "mcopy", "dd");
    testkit::TempDir dir;
    // The plain image holds only the FAT32 volume. The GPT image gets the same volume in its
    // second partition: 69632 sectors of 512 bytes are exactly the volume's 34 MiB, and
    // place_volume must be given that partition's start, 10240, which is also where the first one
    // ends (2048 + 8192).
    const auto volume = dir / "superfloppy.img", drive = dir / "gpt.img";
    ASSERT_TRUE(testkit::make_fat32_volume(volume, 34ULL << 20, {{"/A.TXT", {1, 2, 3}}}));
    ASSERT_TRUE(testkit::make_table_image(drive, 40, "label: gpt\nstart=2048, size=8192\nstart=10240, size=69632\n"));
    ASSERT_TRUE(testkit::place_volume(drive, volume, 10240));

    PartitionDetailLoader loader;
    // A spy records only what is emitted after its construction, so it has to exist before the
    // first load.
    QSignalSpy loaded(&loader, &PartitionDetailLoader::loaded);
    loader.load(drive.string());
    loader.load(volume.string());
    // Asked before waiting for either result: the value follows the last call to load, not the
    // load that finishes last.
    EXPECT_EQ(loader.latestRequest(), volume.string());
    ASSERT_TRUE(testkit::wait_for_count(loaded, 2));

    // Keyed by the path in the signal because the two loads may finish in either order; two keys
    // also prove that neither result carried the other's path.
    std::map<std::string, DeviceDetailResult> by_path;
    for (const auto& args : loaded) by_path[args.at(0).value<std::string>()] = args.at(1).value<DeviceDetailResult>();
    ASSERT_EQ(by_path.size(), 2u);
    const auto& gpt = by_path[drive.string()];
    EXPECT_TRUE(gpt.ok);
    EXPECT_EQ(gpt.error, "");
    EXPECT_EQ(gpt.layout.scheme, PartitionScheme::Gpt);
    ASSERT_EQ(gpt.layout.partitions.size(), 2u);
    // Nothing was written into the first partition, so it is listed with an empty file system
    // name.
    EXPECT_EQ(gpt.layout.partitions[0].filesystem, "");
    EXPECT_EQ(gpt.layout.partitions[1].filesystem, "FAT32");
    // A drive whose whole surface is one file system.
    const auto& whole = by_path[volume.string()];
    EXPECT_TRUE(whole.ok);
    EXPECT_EQ(whole.layout.scheme, PartitionScheme::None);
    EXPECT_TRUE(whole.layout.partitions.empty());
}

TEST(PartitionDetailLoader, UnopenableDriveGivesTheMessage) {
    PartitionDetailLoader loader;
    QSignalSpy loaded(&loader, &PartitionDetailLoader::loaded);
    loader.load("/nonexistent/tarnvik-drive");
    ASSERT_TRUE(testkit::wait_for_count(loaded, 1));
    // A failed load reports through the same signal as a successful one, with the path it was
    // asked for.
    EXPECT_EQ(loaded.at(0).at(0).value<std::string>(), "/nonexistent/tarnvik-drive");
    const auto result = loaded.at(0).at(1).value<DeviceDetailResult>();
    EXPECT_FALSE(result.ok);
    // What gets the drive opened: on Linux the banner's button, on Windows an elevated start.
#ifdef _WIN32
    EXPECT_EQ(result.error,
              "Could not open this device for reading. If this keeps happening, try running tvdesktop as "
              "Administrator.");
#else
    EXPECT_EQ(result.error,
              "Could not open this device for reading. If Tarnvik may not read drives yet, use "
              "\"Grant access to drives\" on the dashboard.");
#endif
    // Scheme None with no partitions is also what a whole-drive file system gives, so only ok
    // tells the two cases apart.
    EXPECT_EQ(result.layout.scheme, PartitionScheme::None);
    EXPECT_TRUE(result.layout.partitions.empty());
}
