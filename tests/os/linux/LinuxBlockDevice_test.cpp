// Block devices opened for real: loop devices over images made here, with partitions and
// mounted file systems (ext4 natively, NTFS through ntfs-3g and exFAT through exfat-fuse).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <unistd.h>

#include "common/PageAlignedAllocator.h"
#include "dal/RawDeviceBlockSource.h"
#include "os/IRawDevice.h"
#include "os/PlatformChecks.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using testkit::LoopDevice;
using testkit::TempDir;

// Runs the whole contract once per logical sector size. Device facts are read first, then the
// device is handed to a block source that is checked for whole reads, reads at the end, large
// reads and refused requests; last, the image is compared with the bytes it was made from.
TEST(LinuxBlockDevice, GeometryAndReadContract) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    for (unsigned sector : {512u, 4096u}) {
        SCOPED_TRACE("sector size " + std::to_string(sector));
        TempDir dir;
        const auto bytes = testkit::pseudo_random_bytes(4 << 20, sector);
        testkit::write_file_bytes(dir / "plain.img", bytes);
        std::string error;
        auto loop = LoopDevice::attach(dir / "plain.img", error, sector);
        ASSERT_TRUE(loop) << error;

        auto dev = os::open_raw_device(loop->node());
        ASSERT_TRUE(dev) << loop->node();
        const auto& info = dev->info();
        EXPECT_EQ(info.physical_path, loop->node());
        EXPECT_EQ(info.bus, dal::BusType::FileBackedVirtual);
        EXPECT_EQ(info.model, "plain.img");
        const auto g = dev->geometry();
        EXPECT_EQ(g.size_bytes, bytes.size());
        EXPECT_EQ(g.logical_sector_size, sector);
        EXPECT_GE(g.physical_sector_size, sector);
        // The 4 MiB image gives 8192 sectors of 512 bytes or 1024 sectors of 4096.
        EXPECT_EQ(g.sector_count, bytes.size() / sector);
        // 512e means 512-byte logical sectors over 4096-byte physical ones, so a drive with
        // 4096-byte logical sectors can never be one. The 512 pass leaves the flag free, as it
        // depends on the physical size reported.
        EXPECT_FALSE(g.is_512e && sector == 4096);
        EXPECT_TRUE(dev->volumes().empty());
        EXPECT_FALSE(dev->health().available);  // a loop device has no SMART data

        // The source takes ownership and leaves dev empty, so every check on the device itself has
        // to stand above this line.
        dal::RawDeviceBlockSource src(std::move(dev));
        std::vector<std::uint8_t> buf(2 * sector);
        auto r = src.read(3 * sector, buf);
        ASSERT_TRUE(r.complete(buf.size()));
        EXPECT_TRUE(std::equal(buf.begin(), buf.end(), bytes.begin() + 3 * sector));
        // The last sectors come back whole; past the end is a short read, not an error.
        r = src.read(bytes.size() - sector, std::span(buf).first(sector));
        EXPECT_TRUE(r.complete(sector));
        // Starting exactly at the end, at 4194304, leaves nothing to return: zero bytes and no
        // error.
        r = src.read(bytes.size(), buf);
        EXPECT_FALSE(r.error);
        EXPECT_EQ(r.bytes_read, 0u);
        // Large reads go unbuffered into page-aligned memory and buffered into any other; both
        // give the same bytes, also when the read runs past the end.
        PageAlignedBytes aligned(3 << 20);
        // One sector longer than the aligned buffer, so that the part used below can begin a
        // sector in and still be 3 MiB long. A plain vector promises no page alignment.
        std::vector<std::uint8_t> plain(aligned.size() + sector);
        // With a 3 MiB buffer the first two offsets are filled completely, while the last one, 3
        // MiB into the 4 MiB image, has only 1 MiB left and must come back short.
        for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{sector}, bytes.size() - (1 << 20)}) {
            for (std::span<std::uint8_t> into :
                 {std::span<std::uint8_t>(aligned), std::span<std::uint8_t>(plain).subspan(sector, aligned.size())}) {
                r = src.read(at, into);
                ASSERT_FALSE(r.error) << at;
                const std::uint64_t expected = std::min<std::uint64_t>(into.size(), bytes.size() - at);
                // The count must hold before the comparison below, which looks at just that many
                // bytes; the tail of the buffer after a short read is not checked.
                ASSERT_EQ(r.bytes_read, expected) << at;
                EXPECT_TRUE(std::equal(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(expected),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(at)))
                    << at;
            }
        }
        // Requests that are not whole logical sectors are refused as the drive would.
        for (auto [off, len] : {std::pair<std::uint64_t, std::size_t>{1, sector},
                                {0, sector / 2},
                                {sector, sector + sector / 2},
                                {sector / 2, sector}}) {
            // With 512-byte sectors the four requests are 1+512, 0+256, 512+768 and 256+512: a bad
            // offset or a bad length alone is enough for refusal, even where the other is a
            // multiple of the sector.
            std::vector<std::uint8_t> b(len);
            r = src.read(off, b);
            // Must be an assertion that ends the test, since the next line dereferences the error.
            ASSERT_TRUE(r.error) << off << "+" << len;
            EXPECT_EQ(r.error->os_error, static_cast<std::uint32_t>(EINVAL));
            EXPECT_EQ(r.bytes_read, 0u);
        }
        EXPECT_FALSE(src.is_writable());
        loop->detach();
        // The image has to be unchanged after all the reads, the refused ones included.
        EXPECT_EQ(testkit::read_file_bytes(dir / "plain.img"), bytes);
    }
}

TEST(LinuxBlockDevice, FileSystemsOnPartitionsAreVolumes) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.ext4", "mkntfs", "ntfs-3g", "mkfs.exfat", "mount.exfat-fuse");
    TempDir dir;
    const std::string image = (dir / "three.img").string();
    // Three partitions of 8 MiB and a fourth that takes the rest of the 28 MiB. sfdisk puts the
    // first at 1 MiB, so the others follow at 9, 17 and 25 MiB; the offsets expected below rest on
    // this layout.
    auto error = testkit::make_partitioned_image(image, 28, "label: gpt\n,8M\n,8M\n,8M\n,\n");
    ASSERT_TRUE(error.empty()) << error;
    auto loop = LoopDevice::attach(image, error);
    ASSERT_TRUE(loop) << error;
    ASSERT_TRUE(testkit::run_or_fail("mkfs.ext4 -q -L TVEXT " + loop->partition(1)));
    ASSERT_TRUE(testkit::run_or_fail("mkntfs -q -f -L TVNTFS " + loop->partition(2) + " >/dev/null 2>&1"));
    ASSERT_TRUE(testkit::run_or_fail("mkfs.exfat -L TVEXFAT " + loop->partition(3) + " >/dev/null"));
    // Resolved paths are needed because volume paths are compared as text further down, and the
    // kernel lists mounts without symbolic links. A temporary folder reached through a link would
    // otherwise fail to match.
    const auto m1 = std::filesystem::canonical(dir.path()) / "ext";
    const auto m2 = std::filesystem::canonical(dir.path()) / "ntfs";
    const auto m3 = std::filesystem::canonical(dir.path()) / "exfat";
    ASSERT_TRUE(loop->mount("mount -t ext4 " + loop->partition(1) + " " + m1.string(), m1, error)) << error;
    ASSERT_TRUE(loop->mount("ntfs-3g " + loop->partition(2) + " " + m2.string(), m2, error)) << error;
    ASSERT_TRUE(loop->mount("mount.exfat-fuse " + loop->partition(3) + " " + m3.string() + " >/dev/null", m3, error))
        << error;

    // Opened only once all three file systems are mounted, since the volumes are expected to carry
    // their mount paths.
    auto dev = os::open_raw_device(loop->node());
    ASSERT_TRUE(dev);
    const auto volumes = dev->volumes();
    // Ends the test on a wrong count, because the loop below indexes three entries without
    // checking. The order matters too: volumes are expected by rising start offset.
    ASSERT_EQ(volumes.size(), 3u);
    struct Expected {
        std::filesystem::path mount;
        const char* label;
        std::uint64_t start;
    };
    const Expected expected[] = {{m1, "TVEXT", 1 << 20}, {m2, "TVNTFS", 9 << 20}, {m3, "TVEXFAT", 17 << 20}};
    // The names are those of the formats on disk. The kernel reports a block-device FUSE mount as
    // fuseblk, which would not tell NTFS from exFAT.
    const char* file_systems[] = {"ext4", "NTFS", "exFAT"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(volumes[i].volume_path, expected[i].mount.string());
        EXPECT_EQ(volumes[i].label, expected[i].label);
        EXPECT_EQ(volumes[i].file_system, file_systems[i]);
        EXPECT_EQ(volumes[i].start_offset, expected[i].start);
        // The length is that of the partition, not the somewhat smaller space a file system offers
        // for files.
        EXPECT_EQ(volumes[i].length, 8u << 20);
        EXPECT_FALSE(volumes[i].drive_letter);
    }
    // The fourth partition holds no file system, so it is not a volume.
    EXPECT_EQ(dev->geometry().size_bytes, 28u << 20);

    // Unmounted, a file system is still a volume, without a path.
    ASSERT_TRUE(testkit::run_or_fail("umount " + m3.string()));
    // Opens the drive anew, so the result does not depend on what dev saw before the unmount. The
    // list is copied into after before the temporary device is destroyed at the end of the
    // statement.
    const auto after = os::open_raw_device(loop->node())->volumes();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].volume_path, "");
    // With no mount to ask, label, start and length must still be known, and the volume keeps its
    // place as the third.
    EXPECT_EQ(after[2].label, "TVEXFAT");
    EXPECT_EQ(after[2].start_offset, 17u << 20);
    EXPECT_EQ(after[2].length, 8u << 20);
}

// Here the file system starts at byte 0 of the device with no table before it, so the one volume
// must span the whole 8 MiB.
TEST(LinuxBlockDevice, FileSystemWithoutPartitionTableIsOneVolume) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TARNVIK_REQUIRE_TOOLS("mkfs.vfat");
    TempDir dir;
    const auto image = dir / "floppy.img";
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 8M " + image.string() + " && mkfs.vfat -n TVFLOPPY " +
                                     image.string() + " >/dev/null"));
    std::string error;
    auto loop = LoopDevice::attach(image, error);
    ASSERT_TRUE(loop) << error;
    const auto volumes = os::open_raw_device(loop->node())->volumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].volume_path, "");
    EXPECT_EQ(volumes[0].label, "TVFLOPPY");
    EXPECT_EQ(volumes[0].file_system, "FAT12");  // mkfs.vfat picks FAT12 for 8 MiB
    EXPECT_EQ(volumes[0].start_offset, 0u);
    EXPECT_EQ(volumes[0].length, 8u << 20);
}

// nbd devices without partition support, and loop devices attached without partition scanning,
// have a table the kernel never read: its file systems are still the drive's volumes.
TEST(LinuxBlockDevice, ATableTheKernelDidNotReadIsReadThroughTheDevice) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.vfat", "mkfs.exfat");
    TempDir dir;
    const auto image = dir / "unscanned.img";
    // The script counts in 512-byte sectors: the first partition starts at 1 MiB and is 8 MiB
    // long, the second starts at 9 MiB and is 10 MiB long. Fixed starts let the loop below copy
    // file systems to known places.
    ASSERT_EQ(testkit::make_partitioned_image(image, 32, "label: gpt\nstart=2048, size=16384\nstart=18432, size=20480\n"),
              "");
    // No partition nodes will exist to format, so each file system is made in a file of its own
    // and copied to its partition's start sector. FAT32 is forced because mkfs.vfat would choose a
    // smaller FAT type for 8 MiB.
    for (const auto& [format, sector] : {std::pair<std::string, int>{"mkfs.vfat -F 32 -n TVFAT", 2048},
                                         {"mkfs.exfat -L TVEXFAT", 18432}}) {
        const auto part = dir / "part.img";
        // Both passes use the same file name. Without the removal, truncate would only lengthen
        // the 8 MiB FAT image to 10 MiB and leave its old contents under the exFAT one.
        std::filesystem::remove(part);
        // The size follows from the start sector, 8 MiB for 2048 and 10 MiB for 18432, and equals
        // the partition's. In dd, bs=512 makes seek count sectors, and conv=notrunc keeps the
        // image from being cut off after the copied part.
        ASSERT_TRUE(testkit::run_or_fail("truncate -s " + std::to_string(sector == 2048 ? 8 : 10) + "M " +
                                         part.string() + " && " + format + " " + part.string() + " >/dev/null && dd if=" +
                                         part.string() + " of=" + image.string() + " bs=512 seek=" +
                                         std::to_string(sector) + " conv=notrunc status=none"));
    }
    // losetup is called directly and without its partition scan option, so that the kernel leaves
    // the table alone.
    const auto attached = testkit::run_command("losetup -f --show " + testkit::shell_quote(image.string()));
    ASSERT_EQ(attached.exit_code, 0) << attached.output;
    // losetup prints the node followed by a newline, which must not get into the paths and
    // commands built from it.
    const std::string node = attached.output.substr(0, attached.output.find('\n'));
    // Detaches the device on every way out, failed assertions included. It is declared after dir,
    // so it runs before the temporary folder goes.
    struct Detach {
        std::string node;
        ~Detach() { testkit::run_command("losetup -d " + node); }
    } detach{node};
    const std::string name = node.substr(node.rfind('/') + 1);
    // Checks the premise of the test: had the kernel made partition devices, the volumes could be
    // found through them and reading the table through the device would go untested.
    ASSERT_FALSE(std::filesystem::exists("/sys/block/" + name + "/" + name + "p1")) << "the kernel read the table";

    const auto volumes = os::open_raw_device(node)->volumes();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].label, "TVFAT");
    EXPECT_EQ(volumes[0].file_system, "FAT32");
    EXPECT_EQ(volumes[0].start_offset, 2048u * 512);
    EXPECT_EQ(volumes[1].label, "TVEXFAT");
    EXPECT_EQ(volumes[1].file_system, "exFAT");
    // 18432 sectors of 512 bytes are 9437184 bytes, or 9 MiB.
    EXPECT_EQ(volumes[1].start_offset, 18432u * 512);
}

// A drive this process may not open still has a name and a size: sysfs tells them.
TEST(LinuxBlockDevice, AnUnopenedDriveIsDescribedFromSysfs) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    for (unsigned sector : {512u, 4096u}) {
        SCOPED_TRACE("sector size " + std::to_string(sector));
        TempDir dir;
        testkit::write_file_bytes(dir / "camera-card.img", std::vector<std::uint8_t>(3 << 20, 0));
        std::string error;
        auto loop = LoopDevice::attach(dir / "camera-card.img", error, sector);
        ASSERT_TRUE(loop) << error;
        // Opened only for comparison: physical sector size and media kind depend on the machine,
        // so the sysfs description is held against what the opened device says instead of fixed
        // values.
        const auto opened = os::open_raw_device(loop->node())->info();
        const auto info = os::describe_unopened_drive(loop->node());
        EXPECT_EQ(info.physical_path, loop->node());
        EXPECT_EQ(info.model, "camera-card.img");
        EXPECT_EQ(info.bus, dal::BusType::FileBackedVirtual);
        EXPECT_EQ(info.geometry.size_bytes, 3u << 20);
        EXPECT_EQ(info.geometry.logical_sector_size, sector);
        EXPECT_EQ(info.geometry.physical_sector_size, opened.geometry.physical_sector_size);
        EXPECT_EQ(info.media_kind, opened.media_kind);
    }
    // A character device and a missing node have no block device entry in sysfs. The description
    // must still come back, with the path as given, no model and size zero.
    for (const char* path : {"/dev/null", "/dev/tarnvik-no-such-drive"}) {
        const auto info = os::describe_unopened_drive(path);
        EXPECT_EQ(info.physical_path, path);
        EXPECT_TRUE(info.model.empty());
        EXPECT_EQ(info.geometry.size_bytes, 0u);
    }
}

// Builds a chain of storage, an image with two mounted partitions and a further image inside one
// of them, then asks for pairs of target and source whether writing to the target would spare the
// source.
TEST(SameDriveCheck, RefusesTargetsOnTheDriveAndAcceptsOthers) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.ext4", "mkntfs", "ntfs-3g");
    TempDir dir;
    const auto root = std::filesystem::canonical(dir.path());
    const std::string image = (root / "source.img").string();
    auto error = testkit::make_partitioned_image(image, 24, "label: gpt\n,10M\n,\n");
    ASSERT_TRUE(error.empty()) << error;
    auto loop = LoopDevice::attach(image, error);
    ASSERT_TRUE(loop) << error;
    ASSERT_TRUE(testkit::run_or_fail("mkfs.ext4 -q " + loop->partition(1)));
    ASSERT_TRUE(testkit::run_or_fail("mkntfs -q -f " + loop->partition(2) + " >/dev/null 2>&1"));
    const auto ext = root / "ext";
    const auto ntfs = root / "ntfs";
    ASSERT_TRUE(loop->mount("mount -t ext4 " + loop->partition(1) + " " + ext.string(), ext, error)) << error;
    ASSERT_TRUE(loop->mount("ntfs-3g " + loop->partition(2) + " " + ntfs.string(), ntfs, error)) << error;

    // A second drive whose image lives on the first drive's ext4 volume: writing to its file
    // system writes into that image, so onto the first drive too.
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 8M " + (ext / "inner.img").string() + " && mkfs.ext4 -q -F " +
                                     (ext / "inner.img").string()));
    // Declared after loop and so destroyed before it: inner.img lies on loop's ext4 volume, which
    // cannot be unmounted while a device still uses the file.
    auto inner = LoopDevice::attach(ext / "inner.img", error);
    ASSERT_TRUE(inner) << error;
    const auto inner_mnt = root / "inner";
    ASSERT_TRUE(inner->mount("mount -t ext4 " + inner->node() + " " + inner_mnt.string(), inner_mnt, error)) << error;
    // An unrelated drive.
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 4M " + (root / "other.img").string()));
    // Gets no file system and is never mounted; it serves only as a source that no target lies on.
    auto other = LoopDevice::attach(root / "other.img", error);
    ASSERT_TRUE(other) << error;

    const std::string src = loop->node();
    struct Case {
        std::string target, source;
        bool other_drive;
    };
    // The longest chain is deep.img against src: inner's file system, inner.img, the ext4
    // partition, then loop, so the answer is false. By contrast, copy.img merely shares a folder
    // with the source image, and writing it leaves the image alone, so the answer is true.
    const Case cases[] = {
        {(ext / "out.img").string(), src, false},
        {(ext / "not/yet/made/out.bin").string(), src, false},  // judged by the nearest existing folder
        {(ntfs / "recovered").string(), src, false},            // a fuseblk mount of a partition
        {(inner_mnt / "deep.img").string(), src, false},        // through the inner drive's image file
        {(inner_mnt / "deep.img").string(), inner->node(), false},
        {loop->partition(2), src, false},  // the partition node itself
        {src, src, false},
        {(root / "elsewhere.img").string(), src, true},
        {"/dev/shm/tarnvik-not-on-any-drive", src, true},
        {(ext / "out.img").string(), other->node(), true},
        {(ext / "out.img").string(), "", true},
        // A disk image as the source: the image itself, and file systems mounted from a loop
        // device attached to it (they write into the image).
        {image, image, false},
        {(root / "copy.img").string(), image, true},
        {(ext / "out.img").string(), image, false},
        {(ntfs / "recovered").string(), image, false},
        {(inner_mnt / "deep.img").string(), (ext / "inner.img").string(), false},
        // A loop device's own image file is where its bytes are.
        {(ext / "inner.img").string(), inner->node(), false},
    };
    // Uses a check that does not stop the test, so one run reports every wrong pair.
    for (const auto& c : cases)
        EXPECT_EQ(os::target_is_on_other_drive(c.target, c.source), c.other_drive) << c.target << " vs " << c.source;
    EXPECT_TRUE(os::process_can_read_drives());  // root
}

namespace {

// A device-mapper device over a partition, with a file system mounted on it; removed again
// however the test ends.
struct MappedVolume {
    std::string name;
    std::filesystem::path mount;
    // Each flag is set only after its step has succeeded, so the destructor undoes just what was
    // done.
    bool mounted = false, created = false;
    // The unmount has to come first, because device-mapper refuses to remove a device that is in
    // use.
    ~MappedVolume() {
        if (mounted) testkit::run_command("umount " + testkit::shell_quote(mount.string()));
        if (created) testkit::run_command("dmsetup remove --noudevsync " + name);
    }
};

}  // namespace

TEST(LinuxBlockDevice, VolumesThroughDeviceMapper) {
    TARNVIK_REQUIRE_LOOP_DEVICES();
    TARNVIK_REQUIRE_TOOLS("sfdisk", "mkfs.ext4", "dmsetup", "blockdev");
    // Having the dmsetup program is not enough; listing the targets fails when the kernel driver
    // cannot be reached, and then the test is skipped.
    if (testkit::run_command("dmsetup targets").exit_code != 0) GTEST_SKIP() << "needs the device-mapper driver";
    TempDir dir;
    const auto root = std::filesystem::canonical(dir.path());
    const std::string image = (root / "mapped.img").string();
    auto error = testkit::make_partitioned_image(image, 20, "label: gpt\n,4M\n,\n");
    ASSERT_TRUE(error.empty()) << error;
    auto loop = LoopDevice::attach(image, error);
    ASSERT_TRUE(loop) << error;
    // Declared after dir and loop, so it is destroyed first: the mapping holds the partition open
    // and must go before the loop device and its image.
    MappedVolume mapped;
    // Device-mapper names are shared by the whole system, so process id and temporary folder name
    // keep parallel or repeated runs apart.
    mapped.name = "tarnvik-" + std::to_string(::getpid()) + "-" + root.filename().string();
    mapped.mount = root / "mnt";
    const std::string part = loop->partition(2);
    // The table line reads: from sector 0, for the partition's full length, map linearly onto the
    // partition from its sector 0. blockdev --getsz counts in 512-byte sectors, the unit
    // device-mapper expects.
    ASSERT_TRUE(testkit::run_or_fail("echo \"0 $(blockdev --getsz " + part + ") linear " + part +
                                     " 0\" | dmsetup create --noudevsync " + mapped.name));
    mapped.created = true;
    const std::string mapper = "/dev/mapper/" + mapped.name;
    ASSERT_TRUE(testkit::run_or_fail("mkfs.ext4 -q -L MAPPED " + mapper));
    std::filesystem::create_directories(mapped.mount);
    ASSERT_TRUE(testkit::run_or_fail("mount -t ext4 " + mapper + " " + mapped.mount.string()));
    mapped.mounted = true;

    auto dev = os::open_raw_device(loop->node());
    ASSERT_TRUE(dev);
    const auto volumes = dev->volumes();
    // The first partition was never formatted, and the file system on the second must be listed
    // once, although it can be reached through both the partition and the mapping.
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].volume_path, mapped.mount.string());
    EXPECT_EQ(volumes[0].label, "MAPPED");
    EXPECT_EQ(volumes[0].start_offset, 5u << 20);  // the partition under the mapping
    // The answer has to be traced from the mount through the mapping and the partition to the loop
    // device. The next target lies on the file system that holds the image, outside the loop
    // device, so it counts as another drive.
    EXPECT_FALSE(os::target_is_on_other_drive((mapped.mount / "out.img").string(), loop->node()));
    EXPECT_TRUE(os::target_is_on_other_drive((root / "out.img").string(), loop->node()));
}
