// The rules that turn what the kernel reports into device records, given as text: the bus
// from the sysfs path, the medium, the drives listed, the events of a re-listing, and the
// mount table.
#include <gtest/gtest.h>

#include "os/linux/LinuxBlockDeviceProbe.h"
#include "os/linux/LinuxDeviceWatcher.h"
#include "os/linux/MountTable.h"
#include "os/linux/SysfsBlock.h"

using namespace tarnvik;
using namespace tarnvik::os::linux_os;
using dal::BusType;

// Clues in a path nest, so the specific ones must win over the generic SCSI part. The USB stick's
// path also holds host6/target6, which on its own means Scsi, and the virtio disk's holds
// host0/target0 yet must come out as Virtual. A change in the order of the checks shows up here as
// a wrong bus.
TEST(LinuxDeviceRules, BusFromTheDevicePath) {
    struct Case {
        const char* path;
        // Tells Sd from Mmc for disks below an mmc_host. The card reader on usb1 passes "SD" too
        // and still has to be Usb, so this text must not be consulted before the path.
        const char* mmc_type;
        // Both ATA rows have an ataN component in their path, so the path cannot separate them;
        // this flag alone turns Sata into Ata.
        bool parallel;
        BusType bus;
    };
    const Case cases[] = {
        {"/sys/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sda", "", false, BusType::Sata},
        {"/sys/devices/pci0000:00/0000:00:1f.1/ata1/host0/target0:0:0/0:0:0:0/block/sda", "", true, BusType::Ata},
        {"/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "", false,
         BusType::Usb},
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host7/target7:0:0/7:0:0:0/block/sdc", "SD", false,
         BusType::Usb},
        {"/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", "", false, BusType::Nvme},
        {"/sys/devices/virtual/nvme-subsystem/nvme-subsys0/nvme0n1", "", false, BusType::Nvme},
        {"/sys/devices/pci0000:00/0000:00:02.0/virtio1/block/vda", "", false, BusType::Virtual},
        {"/sys/devices/pci0000:00/0000:00:03.0/virtio0/host0/target0:0:0/0:0:0:0/block/sda", "", false,
         BusType::Virtual},
        {"/sys/devices/virtual/block/loop0", "", false, BusType::FileBackedVirtual},
        {"/sys/devices/virtual/block/md127", "", false, BusType::Raid},
        {"/sys/devices/virtual/block/dm-0", "", false, BusType::Virtual},
        {"/sys/devices/platform/soc/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0", "SD", false, BusType::Sd},
        {"/sys/devices/platform/soc/fe340000.mmc/mmc_host/mmc1/mmc1:0001/block/mmcblk1", "MMC", false, BusType::Mmc},
        {"/sys/devices/pci0000:00/0000:00:10.0/host0/port-0:0/end_device-0:0/target0:0:0/0:0:0:0/block/sda", "", false,
         BusType::Sas},
        {"/sys/devices/platform/host3/session1/target3:0:0/3:0:0:0/block/sdc", "", false, BusType::IScsi},
        {"/sys/devices/pci0000:00/0000:00:10.0/host0/target0:0:0/0:0:0:0/block/sda", "", false, BusType::Scsi},
        {"/sys/devices/platform/soc/1d84000.ufshc/host0/target0:0:0/0:0:0:0/block/sda", "", false, BusType::Ufs},
        {"/sys/devices/platform/floppy.0/block/fd0", "", false, BusType::Unknown},
    };
    // The path is streamed so that a failure names its row, and EXPECT lets the remaining rows
    // still run.
    for (const auto& c : cases) EXPECT_EQ(bus_from_sysfs_path(c.path, c.mmc_type, c.parallel), c.bus) << c.path;
}

// The removable flag is decisive before rotation is looked at, and some buses decide by
// themselves: Sd, Mmc and Ufs give Removable although their flag is false here. Only then does
// rotation choose between Hdd and Ssd, as the Sata rows show.
TEST(LinuxDeviceRules, Medium) {
    struct Case {
        BusType bus;
        bool removable;
        // No value means that rotation is not known, which is different from false: Sata with
        // false is Ssd, while Sata with nullopt must stay Unknown instead of being guessed.
        std::optional<bool> rotational;
        dal::MediaKind kind;
    };
    const Case cases[] = {
        {BusType::Usb, true, true, dal::MediaKind::Removable},  // whatever its rotation
        {BusType::Usb, false, true, dal::MediaKind::Hdd},
        {BusType::Nvme, false, false, dal::MediaKind::Nvme},
        {BusType::Sata, false, false, dal::MediaKind::Ssd},
        {BusType::Sata, false, true, dal::MediaKind::Hdd},
        {BusType::Sata, false, std::nullopt, dal::MediaKind::Unknown},
        {BusType::Sd, false, false, dal::MediaKind::Removable},
        {BusType::Mmc, false, std::nullopt, dal::MediaKind::Removable},
        {BusType::Ufs, false, false, dal::MediaKind::Removable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(media_kind_from(c.bus, c.removable, c.rotational), c.kind) << dal::bus_type_name(c.bus);
}

TEST(LinuxDeviceRules, TextsLoseTrailingBlanksOnly) {
    // Leading blanks belong to the text and stay; blank, tab, CR and LF are dropped from the end
    // only.
    EXPECT_EQ(trim_trailing_blanks("  WDC WD10 \t\r\n"), "  WDC WD10");
    EXPECT_EQ(trim_trailing_blanks(" \t \r\n"), "");
    // The kernel writes '!' in sysfs names where the device node has a '/', so the name has to be
    // translated back before it can be opened under /dev.
    EXPECT_EQ(dev_node_of_kernel_name("cciss!c0d0"), "/dev/cciss/c0d0");
    EXPECT_EQ(dev_node_of_kernel_name("nvme0n1"), "/dev/nvme0n1");
}

// Three separate reasons keep a disk off the list: it is a partition (sda1, despite its size), it
// is empty (loop4, with size 0), or its name marks it as a RAM disk (ram0 and zram0, although both
// have a size). A size of 1 is already enough to be listed.
TEST(LinuxDeviceRules, ListedDisks) {
    struct Case {
        const char* name;
        bool partition;
        std::uint64_t size;
        bool listed;
    };
    const Case cases[] = {
        {"sda", false, 1000, true},    {"nvme0n1", false, 1, true}, {"loop3", false, 2048, true},
        {"loop4", false, 0, false},    {"sda1", true, 1000, false}, {"ram0", false, 8192, false},
        {"zram0", false, 8192, false}, {"md0", false, 100, true},   {"dm-0", false, 100, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinuxDeviceWatcher::is_listed_disk(c.name, c.partition, c.size), c.listed) << c.name;
}

// Disks are matched by path, and the number beside the path tells whether the same name still
// means the same disk. For loop2 it goes from 9 to 12, so the disk was swapped and both a removal
// and an arrival are due. For sda it goes from 1 to 0, and 0 means unknown, so no event may follow
// from it.
TEST(LinuxDeviceRules, RelistingReportsOnlyTheDifference) {
    using Event = os::IDeviceWatcher::DeviceEvent;
    using Disk = LinuxDeviceWatcher::ListedDisk;
    // Both listings are in path order. The new one has /dev/sdaa between /dev/sda and the place of
    // /dev/sdb, so a name that merely begins like another must not be matched with it.
    const std::vector<Disk> before = {{"/dev/loop0", 7}, {"/dev/loop2", 9}, {"/dev/sda", 1}, {"/dev/sdb", 2}};
    // loop2 got a new image between the listings; sda's sequence is unknown this time.
    const std::vector<Disk> after = {{"/dev/loop1", 8}, {"/dev/loop2", 12}, {"/dev/sda", 0}, {"/dev/sdaa", 3}};
    const auto events = LinuxDeviceWatcher::difference(before, after);
    const std::vector<std::pair<int, std::string>> expected = {
        {Event::Added, "/dev/loop1"},   {Event::Added, "/dev/sdaa"},   // arrivals in the new listing's order
        {Event::Removed, "/dev/loop0"}, {Event::Removed, "/dev/sdb"},  // then removals in the old one's
        {Event::Removed, "/dev/loop2"}, {Event::Added, "/dev/loop2"},  // a replug: gone, then back
    };
    // Stops the test on a wrong count, because the loop below indexes events by the positions of
    // expected and could otherwise read past its end.
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].kind, expected[i].first) << i;
        EXPECT_EQ(events[i].physical_path, expected[i].second) << i;
    }
    // The second and later notifications for the same arrival find nothing new.
    EXPECT_TRUE(LinuxDeviceWatcher::difference(after, after).empty());
}

// Eight lines go in and six records come out: the garbage line and the one whose device number is
// "xx" are skipped without giving up on the lines after them. That is why the overlay mount, last
// in the text, is found at index 5.
TEST(LinuxDeviceRules, MountInfo) {
    // The number of optional fields before the lone "-" varies: the tmpfs line has two (shared:5
    // and master:1), the others none. The type, source and super options must therefore be located
    // from the dash and not by a fixed column.
    const char* text =
        "32 2 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
        "36 32 0:32 / /sys/fs/cgroup rw,relatime shared:5 master:1 - tmpfs tmpfs rw,mode=755\n"
        "90 32 259:1 / /mnt/my\\040disk rw,relatime - ext4 /dev/loop0p1 rw\n"
        "91 32 0:55 / /media/win rw,nosuid,nodev,relatime - fuseblk /dev/loop0p2 rw,user_id=0,allow_other\n"
        "92 32 259:1 /sub /srv/bound rw - ext4 /dev/loop0p1 rw\n"
        "garbage line\n"
        "93 32 xx / /bad rw - ext4 /dev/x rw\n"
        "94 32 0:60 / /merged rw - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w\n";
    const auto mounts = parse_mountinfo(text);
    ASSERT_EQ(mounts.size(), 6u);
    EXPECT_EQ(mounts[0].major, 254u);
    EXPECT_EQ(mounts[0].mount_point, "/");
    EXPECT_EQ(mounts[0].source, "/dev/vda");
    EXPECT_EQ(mounts[1].fs_type, "tmpfs");  // optional fields skipped
    EXPECT_EQ(mounts[1].mount_point, "/sys/fs/cgroup");
    // The kernel writes a blank inside a path as the octal escape \040, since blanks separate the
    // fields; the parser has to undo that for the path to be usable.
    EXPECT_EQ(mounts[2].mount_point, "/mnt/my disk");
    EXPECT_EQ(mounts[2].minor, 1u);
    EXPECT_EQ(mounts[3].fs_type, "fuseblk");
    // This mount carries the device number 0:55, which does not lead to the partition. Only the
    // source text names /dev/loop0p2, so matching such mounts to a volume needs the source.
    EXPECT_EQ(mounts[3].major, 0u);
    EXPECT_EQ(mounts[3].source, "/dev/loop0p2");
    // Same device 259:1 and same source as mounts[2]; only the root differs. It shows that this
    // mount exposes a subfolder and not the whole file system.
    EXPECT_EQ(mounts[4].root, "/sub");
    EXPECT_EQ(mounts[5].super_options, "rw,lowerdir=/l,upperdir=/u,workdir=/w");
}
