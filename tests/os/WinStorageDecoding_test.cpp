// Drive identity, medium, geometry and volume extents from Windows storage query replies,
// given as the bytes a drive would return.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/WinStorageDecoding.h"

using namespace tarnvik;
using namespace tarnvik::os::win;

namespace {

// Little-endian, as Windows lays out its structures. The caller keeps at + 4 within the buffer.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A STORAGE_DEVICE_DESCRIPTOR reply with its texts packed after the fixed part, as drives do.
struct Descriptor {
    // SATA in the bus table below, which is neither a removable nor an NVMe bus.
    std::uint32_t bus = 11;
    bool removable = false;
    std::string product;  // empty: offset 0
    std::string serial;
    std::string revision;

    // The fixed part takes 40 bytes and holds, at 12, 16, 20 and 24, the offsets of the vendor,
    // product, revision and serial texts. The size has to leave room for all texts, since they are
    // copied without a check.
    std::vector<std::uint8_t> bytes(std::size_t size = kDeviceDescriptorReplySize) const {
        std::vector<std::uint8_t> b(size, 0);
        put32(b, 0, 40);
        put32(b, 4, static_cast<std::uint32_t>(size));
        b[10] = removable ? 1 : 0;
        put32(b, 28, bus);
        std::size_t at = 40;
        // An empty text keeps offset 0, which stands for "not given". The extra byte after each
        // text stays zero from the buffer's fill and ends it: the vendor's 8 characters take 40 to
        // 47, so the next text starts at 49.
        auto place = [&](const std::string& text, std::size_t field) {
            if (text.empty()) return;
            put32(b, field, static_cast<std::uint32_t>(at));
            std::memcpy(b.data() + at, text.data(), text.size());
            at += text.size() + 1;
        };
        // Present in every reply, yet no expected model contains it: the model is made from the
        // product text alone.
        place("VENDOR  ", 12);
        place(product, 16);
        place(revision, 20);
        place(serial, 24);
        return b;
    }
};

// The first n bytes: a reply the call returned short.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> reply, std::size_t n) {
    reply.resize(n);
    return reply;
}

Descriptor descriptor_for(std::uint32_t bus, bool removable = false, std::string product = "") {
    Descriptor d;
    d.bus = bus;
    d.removable = removable;
    d.product = std::move(product);
    return d;
}

// The seek penalty and trim replies have the same shape, two 32-bit header fields and a one-byte
// flag at offset 8, so one builder serves both.
std::vector<std::uint8_t> flag_reply(std::uint8_t flag) {
    std::vector<std::uint8_t> b(12, 0);
    put32(b, 0, 12);
    put32(b, 4, 12);
    b[8] = flag;
    return b;
}

// bytes_per_sector must not be 0, as it is divided by. The cylinder count is rounded down and
// cannot give the size back: for the 1 TB disk below, 121601 * 255 * 63 sectors are 5103 fewer
// than its 1953525168. The exact size stands at offset 24.
std::vector<std::uint8_t> geometry_reply(std::uint64_t size, std::uint32_t bytes_per_sector) {
    std::vector<std::uint8_t> b(kDriveGeometryReplySize, 0);
    put64(b, 0, size / bytes_per_sector / 63 / 255);  // cylinders: unused
    put32(b, 8, 12);                                  // FixedMedia
    put32(b, 12, 255);
    put32(b, 16, 63);
    put32(b, 20, bytes_per_sector);
    put64(b, 24, size);
    return b;
}

// The two sector sizes end at offset 24, so a reply of 24 bytes is the shortest that holds both.
std::vector<std::uint8_t> alignment_reply(std::uint32_t logical, std::uint32_t physical) {
    std::vector<std::uint8_t> b(kAccessAlignmentReplySize, 0);
    put32(b, 0, 28);
    put32(b, 4, 28);
    put32(b, 8, 64);
    put32(b, 16, logical);
    put32(b, 20, physical);
    return b;
}

}  // namespace

TEST(WinStorageDecoding, DescriptorTexts) {
    struct Case {
        const char* what;
        std::string product, serial, revision;
        std::string model, want_serial, firmware;
    };
    const std::string long_product(300, 'P');
    // Only blanks at the end are dropped, tabs and line ends included. Model texts are cut at 256
    // characters and revisions at 64, so the 300 and 80 character texts test both limits.
    const Case cases[] = {
        {"trailing blanks go, leading stay", "  Samsung SSD 870   \t\r\n", "S5Y1NX0T  ", "SVT02B6Q",
         "  Samsung SSD 870", "S5Y1NX0T", "SVT02B6Q"},
        {"serial of only blanks", "WDC WD40EFRX", "    \t ", "82.00A82", "WDC WD40EFRX", "", "82.00A82"},
        {"300-byte product id", long_product, "1", "1234567890", std::string(256, 'P'), "1", "1234567890"},
        {"revision cut at 64", "X", "Y", std::string(80, 'R'), "X", "Y", std::string(64, 'R')},
        {"missing texts (offset 0)", "", "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Descriptor d = descriptor_for(11, false, c.product);
        d.serial = c.serial;
        d.revision = c.revision;
        dal::DeviceInfo info;
        // The default reply size is not relied on here: the longest case needs 40 + 9 + 301 + 11 +
        // 2 = 363 bytes.
        ASSERT_TRUE(apply_device_descriptor(info, d.bytes(2048)));
        EXPECT_EQ(info.model, c.model);
        EXPECT_EQ(info.serial, c.want_serial);
        EXPECT_EQ(info.firmware_revision, c.firmware);
    }
}

TEST(WinStorageDecoding, TextNeverReadFromOutsideTheReply) {
    // A text whose NUL lies beyond the bytes returned ends at the reply's end.
    std::vector<std::uint8_t> reply = descriptor_for(11).bytes(64);
    // 58 + 6 = 64, so the six letters fill the reply to its last byte and no NUL follows them.
    put32(reply, 16, 58);
    std::memcpy(reply.data() + 58, "ABCDEF", 6);
    // An offset past the end (a drive's garbage) gives no text at all.
    put32(reply, 24, 5000);
    // 64 is the first offset past the end, the closest one that must be refused.
    put32(reply, 20, 64);
    dal::DeviceInfo info;
    // A text the reply does not give has to clear the field, not leave what an earlier reply put
    // there.
    info.serial = "stale";
    ASSERT_TRUE(apply_device_descriptor(info, reply));
    EXPECT_EQ(info.model, "ABCDEF");
    EXPECT_EQ(info.serial, "");
    EXPECT_EQ(info.firmware_revision, "");

    // The largest possible offset: adding a length to it in 32 bits would wrap round to a small
    // number and pass a careless bounds check.
    EXPECT_EQ(descriptor_text(reply, 0xFFFFFFFFu, kMaxIdentityText), "");
    // Too short to hold the bus field: nothing is taken.
    dal::DeviceInfo untouched;
    // The bus field takes bytes 28 to 31, so 31 bytes lack its last one.
    EXPECT_FALSE(apply_device_descriptor(untouched, cut(reply, 31)));
    EXPECT_EQ(untouched.bus, dal::BusType::Unknown);
}

TEST(WinStorageDecoding, BusTable) {
    using dal::BusType;
    // Values without a kind of their own, such as 5, 6, 18 and 20 between known ones, have to give
    // Unknown and not a neighbour's kind.
    const std::pair<std::uint32_t, BusType> table[] = {
        {0, BusType::Unknown},
        {1, BusType::Scsi},
        {2, BusType::Atapi},
        {3, BusType::Ata},
        {4, BusType::FireWire},
        {5, BusType::Unknown},
        {6, BusType::Unknown},
        {7, BusType::Usb},
        {8, BusType::Raid},
        {9, BusType::IScsi},
        {10, BusType::Sas},
        {11, BusType::Sata},
        {12, BusType::Sd},
        {13, BusType::Mmc},
        {14, BusType::Virtual},
        {15, BusType::FileBackedVirtual},
        {16, BusType::StorageSpaces},
        {17, BusType::Nvme},
        {18, BusType::Unknown},
        {19, BusType::Ufs},
        {20, BusType::Unknown},
        {0x7F, BusType::Unknown},
        {0xFFFFFFFF, BusType::Unknown},
    };
    for (auto [windows, ours] : table) {
        EXPECT_EQ(bus_type_from_storage_bus(windows), ours) << windows;
        dal::DeviceInfo info;
        // The same value again by way of a whole reply, which also checks that the bus is read
        // from the right offset.
        ASSERT_TRUE(apply_device_descriptor(info, descriptor_for(windows).bytes()));
        EXPECT_EQ(info.bus, ours) << windows;
    }
}

TEST(WinStorageDecoding, MediumRules) {
    using dal::MediaKind;
    struct Case {
        const char* what;
        std::uint32_t bus;
        bool removable;
        int seek_penalty;  // -1: the query failed
        MediaKind want;
    };
    // The rules in order of precedence: the removable flag or an SD, MMC or UFS bus gives
    // Removable whatever the seek penalty says, then an NVMe bus gives Nvme. Only for the rest
    // does the seek penalty decide between Hdd and Ssd, and without an answer the medium is
    // Unknown.
    const Case cases[] = {
        {"removable USB, rotating", 7, true, 1, MediaKind::Removable},
        {"removable USB, no seek penalty", 7, true, 0, MediaKind::Removable},
        {"fixed USB disk", 7, false, 1, MediaKind::Hdd},
        {"SD card not flagged removable", 12, false, 0, MediaKind::Removable},
        {"MMC", 13, false, -1, MediaKind::Removable},
        {"UFS", 19, false, 0, MediaKind::Removable},
        {"NVMe", 17, false, 0, MediaKind::Nvme},
        {"NVMe, seek query failed", 17, false, -1, MediaKind::Nvme},
        {"SATA without seek penalty", 11, false, 0, MediaKind::Ssd},
        {"SATA with seek penalty", 11, false, 1, MediaKind::Hdd},
        {"SATA, seek query failed too", 11, false, -1, MediaKind::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dal::DeviceInfo info;
        ASSERT_TRUE(apply_device_descriptor(info, descriptor_for(c.bus, c.removable, "M").bytes()));
        // With -1 no seek penalty reply is applied, so the medium rests on the descriptor alone.
        // Otherwise the second reply must not undo a Removable or Nvme found by the first.
        if (c.seek_penalty >= 0) {
            ASSERT_TRUE(apply_seek_penalty(info, flag_reply(static_cast<std::uint8_t>(c.seek_penalty))));
            EXPECT_EQ(info.incurs_seek_penalty, c.seek_penalty == 1);
        }
        EXPECT_EQ(info.media_kind, c.want);
    }
    // The descriptor query failed but the seek penalty is known.
    dal::DeviceInfo info;
    ASSERT_TRUE(apply_seek_penalty(info, flag_reply(0)));
    EXPECT_EQ(info.media_kind, MediaKind::Ssd);
    // Eight bytes end just before the flag. The reply is refused and the earlier answer stays,
    // although the part cut off said 1.
    EXPECT_FALSE(apply_seek_penalty(info, cut(flag_reply(1), 8)));
    EXPECT_FALSE(info.incurs_seek_penalty);

    ASSERT_TRUE(apply_trim(info, flag_reply(1)));
    EXPECT_TRUE(info.trim_enabled);
}

TEST(WinStorageDecoding, GeometryRules) {
    struct Case {
        const char* what;
        std::uint64_t disk_size;  // 0 with bps 0: the geometry query failed
        std::uint32_t bytes_per_sector;
        std::uint32_t logical, physical;  // 0, 0: the alignment query failed
        std::uint64_t size, sectors;
        std::uint32_t want_logical, want_physical;
        bool is_512e;
    };
    const std::uint64_t tb = 1'000'204'886'016ULL;
    // 512e means logical sectors of 512 bytes on larger physical ones, so 4Kn with 4096 for both
    // is not one. Without the alignment reply the physical size is expected to equal the logical
    // 512, and without the geometry reply the sector sizes still come from the alignment while
    // size and sector count stay 0.
    const Case cases[] = {
        {"512e", tb, 512, 512, 4096, tb, tb / 512, 512, 4096, true},
        {"4Kn", tb, 4096, 4096, 4096, tb, tb / 4096, 4096, 4096, false},
        {"512 native", 8ULL << 30, 512, 512, 512, 8ULL << 30, (8ULL << 30) / 512, 512, 512, false},
        {"alignment failed", tb, 512, 0, 0, tb, tb / 512, 512, 512, false},
        {"geometry failed, alignment 4096", 0, 0, 4096, 4096, 0, 0, 4096, 4096, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dal::DeviceInfo info;
        // A zero in the case stands for a failed query, so its reply is not applied at all. This
        // also keeps geometry_reply from dividing by zero.
        if (c.bytes_per_sector) {
            ASSERT_TRUE(apply_drive_geometry(info, geometry_reply(c.disk_size, c.bytes_per_sector)));
        }
        if (c.logical) {
            ASSERT_TRUE(apply_access_alignment(info, alignment_reply(c.logical, c.physical)));
        }
        EXPECT_EQ(info.geometry.size_bytes, c.size);
        EXPECT_EQ(info.geometry.sector_count, c.sectors);
        EXPECT_EQ(info.geometry.logical_sector_size, c.want_logical);
        EXPECT_EQ(info.geometry.physical_sector_size, c.want_physical);
        EXPECT_EQ(info.geometry.is_512e, c.is_512e);
    }
    dal::DeviceInfo info;
    // One byte short each: the disk size takes bytes 24 to 31 and the physical sector size 20 to
    // 23. Refused replies leave the defaults, a size of 0 and logical sectors of 512.
    EXPECT_FALSE(apply_drive_geometry(info, cut(geometry_reply(tb, 512), 31)));
    EXPECT_FALSE(apply_access_alignment(info, cut(alignment_reply(512, 4096), 23)));
    EXPECT_EQ(info.geometry.size_bytes, 0u);
    EXPECT_EQ(info.geometry.logical_sector_size, 512u);
}

TEST(WinStorageDecoding, VolumeExtents) {
    // The count written and the extents filled in are separate, so a reply can claim more than it
    // carries. Extents start at offset 8 and take 24 bytes each, with the disk number at 0, the
    // start at 8 and the length at 16. Nine of them need 8 + 9 * 24 = 224 bytes.
    auto reply_with = [](std::uint32_t count, std::size_t filled) {
        std::vector<std::uint8_t> b(kVolumeDiskExtentsReplySize, 0);
        put32(b, 0, count);
        for (std::size_t i = 0; i < filled; ++i) {
            const std::size_t at = 8 + i * 24;
            put32(b, at, static_cast<std::uint32_t>(i + 1));
            put64(b, at + 8, 1048576ULL * (i + 1));
            put64(b, at + 16, 1ULL << 30);
        }
        return b;
    };
    // A spanned volume on disks 1 and 2.
    auto two = decode_volume_disk_extents(reply_with(2, 2));
    // Stops here on a wrong count, since the lines below index both extents.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].disk_number, 1u);
    EXPECT_EQ(two[0].starting_offset, 1048576u);
    EXPECT_EQ(two[1].disk_number, 2u);
    EXPECT_EQ(two[1].starting_offset, 2097152u);
    EXPECT_EQ(two[1].extent_length, 1u << 30);

    EXPECT_EQ(decode_volume_disk_extents(reply_with(9, 9)).size(), 9u);
    // Counts the reply cannot hold are never followed past its end.
    EXPECT_TRUE(decode_volume_disk_extents(reply_with(10, 9)).empty());
    // A count this large times 24 does not fit in 32 bits, so a size check done in that width
    // could wrap and let it through.
    EXPECT_TRUE(decode_volume_disk_extents(reply_with(0xFFFFFFFF, 9)).empty());
    // Two extents are claimed and there is room for one. The result is empty rather than a partial
    // list, which would pass a spanned volume off as one on a single disk.
    EXPECT_TRUE(decode_volume_disk_extents(cut(reply_with(2, 2), 8 + 24)).empty());
    EXPECT_EQ(decode_volume_disk_extents(cut(reply_with(1, 1), 8 + 24)).size(), 1u);
    // Four bytes hold the count but no extent.
    EXPECT_TRUE(decode_volume_disk_extents(cut(reply_with(1, 1), 4)).empty());
}

TEST(WinStorageDecoding, PhysicalDriveNumber) {
    // The prefix matches in either letter case, and all that follows must be digits of a number
    // that fits in 32 bits. 4294967295 is the last one accepted; the next would wrap to 0 and name
    // a different drive.
    const std::pair<const char*, std::optional<std::uint32_t>> table[] = {
        {"\\\\.\\PhysicalDrive0", 0u},
        {"\\\\.\\PhysicalDrive10", 10u},
        {"\\\\.\\PHYSICALDRIVE3", 3u},
        {"\\\\.\\PhysicalDrive4294967295", 4294967295u},
        {"\\\\.\\PhysicalDrive4294967296", std::nullopt},
        {"\\\\.\\PhysicalDrive", std::nullopt},
        {"\\\\.\\PhysicalDrive-1", std::nullopt},
        {"\\\\.\\PhysicalDrive1x", std::nullopt},
        {"\\\\.\\C:", std::nullopt},
        {"disk.img", std::nullopt},
    };
    for (auto [path, want] : table) EXPECT_EQ(physical_drive_number(path), want) << path;
}
