// Decoding of the Windows storage query replies; see WinStorageDecoding.h.
#include "os/WinStorageDecoding.h"

#include <algorithm>
#include <cctype>

#include "common/ByteReader.h"

namespace tarnvik::os::win {
namespace {

// Field offsets in the reply structures (identical on 32- and 64-bit Windows).
namespace descriptor {
constexpr std::size_t kRemovableMedia = 10;
// The three text fields hold no text themselves: each is a 32-bit offset from the start of the
// reply to a NUL-terminated string, and 0 means there is none.
constexpr std::size_t kProductIdOffset = 16;
constexpr std::size_t kProductRevisionOffset = 20;
constexpr std::size_t kSerialNumberOffset = 24;
constexpr std::size_t kBusType = 28;
// The bus type is the last fixed field read, ending at 28 + 4 = 32, so one check against this size
// covers all the fixed fields.
constexpr std::size_t kMinimumSize = 32;
}  // namespace descriptor

constexpr std::size_t kBooleanDescriptorFlag = 8;  // IncursSeekPenalty, TrimEnabled
constexpr std::size_t kBooleanDescriptorMinimumSize = 9;

namespace geometry {
constexpr std::size_t kBytesPerSector = 20;
constexpr std::size_t kDiskSize = 24;
// The 8-byte disk size starts at 24 and ends at 32; a shorter reply would cut it off.
constexpr std::size_t kMinimumSize = 32;
}  // namespace geometry

namespace alignment {
constexpr std::size_t kBytesPerLogicalSector = 16;
constexpr std::size_t kBytesPerPhysicalSector = 20;
constexpr std::size_t kMinimumSize = 24;
}  // namespace alignment

bool is_trailing_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Gaps in the numbering, such as 5, 6 and 18, and values above 19 reach the default, so an
// unfamiliar bus reads as Unknown rather than failing the query.
dal::BusType bus_type_from_storage_bus(std::uint32_t windows_bus) {
    using dal::BusType;
    switch (windows_bus) {
    case 1: return BusType::Scsi;
    case 2: return BusType::Atapi;
    case 3: return BusType::Ata;
    case 4: return BusType::FireWire;
    case 7: return BusType::Usb;
    case 8: return BusType::Raid;
    case 9: return BusType::IScsi;
    case 10: return BusType::Sas;
    case 11: return BusType::Sata;
    case 12: return BusType::Sd;
    case 13: return BusType::Mmc;
    case 14: return BusType::Virtual;
    case 15: return BusType::FileBackedVirtual;
    case 16: return BusType::StorageSpaces;
    case 17: return BusType::Nvme;
    case 19: return BusType::Ufs;
    default: return BusType::Unknown;
    }
}

std::string descriptor_text(std::span<const std::uint8_t> reply, std::uint32_t offset, std::size_t max_length) {
    if (offset >= reply.size()) return {};
    // The check above leaves offset below the size, so the subtraction cannot wrap. In a 1024-byte
    // reply, offset 1000 with a max_length of 256 gives a limit of 24.
    const std::size_t limit = std::min(max_length, reply.size() - offset);
    const auto* first = reply.data() + offset;
    // Without a NUL inside the limit, find returns the limit itself and the text is cut there.
    const auto* end = std::find(first, first + limit, std::uint8_t{0});
    std::string text(first, end);
    while (!text.empty() && is_trailing_blank(text.back())) text.pop_back();
    return text;
}

bool apply_device_descriptor(dal::DeviceInfo& info, std::span<const std::uint8_t> reply) {
    if (reply.size() < descriptor::kMinimumSize) return false;
    const common::ByteReader fields(reply);
    // A zero offset leaves the model as it was, while a non-zero offset past the end of the reply
    // replaces it with an empty text. Serial and firmware revision behave the same way.
    if (auto at = fields.le32(descriptor::kProductIdOffset); at != 0)
        info.model = descriptor_text(reply, at, kMaxIdentityText);
    if (auto at = fields.le32(descriptor::kSerialNumberOffset); at != 0)
        info.serial = descriptor_text(reply, at, kMaxIdentityText);
    if (auto at = fields.le32(descriptor::kProductRevisionOffset); at != 0)
        info.firmware_revision = descriptor_text(reply, at, kMaxRevisionText);
    info.bus = bus_type_from_storage_bus(fields.le32(descriptor::kBusType));
    const bool removable = reply[descriptor::kRemovableMedia] != 0;
    using dal::BusType;
    // The removable flag is tested first, so a removable NVMe device counts as Removable. On other
    // buses media_kind is left alone, which lets apply_seek_penalty decide it.
    if (removable || info.bus == BusType::Sd || info.bus == BusType::Mmc || info.bus == BusType::Ufs)
        info.media_kind = dal::MediaKind::Removable;
    else if (info.bus == BusType::Nvme) info.media_kind = dal::MediaKind::Nvme;
    return true;
}

bool apply_seek_penalty(dal::DeviceInfo& info, std::span<const std::uint8_t> reply) {
    if (reply.size() < kBooleanDescriptorMinimumSize) return false;
    info.incurs_seek_penalty = reply[kBooleanDescriptorFlag] != 0;
    // Only an Unknown medium is filled in, so an NVMe drive without a seek penalty stays Nvme
    // instead of becoming Ssd.
    if (info.media_kind == dal::MediaKind::Unknown)
        info.media_kind = info.incurs_seek_penalty ? dal::MediaKind::Hdd : dal::MediaKind::Ssd;
    return true;
}

bool apply_trim(dal::DeviceInfo& info, std::span<const std::uint8_t> reply) {
    if (reply.size() < kBooleanDescriptorMinimumSize) return false;
    info.trim_enabled = reply[kBooleanDescriptorFlag] != 0;
    return true;
}

bool apply_drive_geometry(dal::DeviceInfo& info, std::span<const std::uint8_t> reply) {
    if (reply.size() < geometry::kMinimumSize) return false;
    const common::ByteReader fields(reply);
    auto& g = info.geometry;
    g.size_bytes = fields.le64(geometry::kDiskSize);
    g.logical_sector_size = fields.le32(geometry::kBytesPerSector);
    // The division drops any partial last sector: 1000204886016 bytes at 512 per sector give
    // 1953525168 sectors. A sector size of 0 leaves the earlier count in place.
    if (g.logical_sector_size != 0) g.sector_count = g.size_bytes / g.logical_sector_size;
    return true;
}

bool apply_access_alignment(dal::DeviceInfo& info, std::span<const std::uint8_t> reply) {
    if (reply.size() < alignment::kMinimumSize) return false;
    const common::ByteReader fields(reply);
    auto& g = info.geometry;
    g.logical_sector_size = fields.le32(alignment::kBytesPerLogicalSector);
    g.physical_sector_size = fields.le32(alignment::kBytesPerPhysicalSector);
    // The drive addresses 512-byte sectors but stores 4096-byte ones; a drive reporting 4096 for
    // both is not 512e.
    g.is_512e = g.logical_sector_size == 512 && g.physical_sector_size == 4096;
    // This reply carries no drive size, so the count relies on size_bytes from an earlier
    // apply_drive_geometry. It is worked out again because the logical size has just been
    // replaced.
    if (g.logical_sector_size != 0 && g.size_bytes != 0) g.sector_count = g.size_bytes / g.logical_sector_size;
    return true;
}

std::vector<DiskExtent> decode_volume_disk_extents(std::span<const std::uint8_t> reply) {
    if (reply.size() < kVolumeDiskExtentsHeaderSize) return {};
    const common::ByteReader fields(reply);
    const std::uint32_t count = fields.le32(0);
    // Whole extents that fit after the header: the 224-byte reply leaves 216 bytes, room for 9.
    // The size check above keeps the subtraction from wrapping.
    const std::size_t room = (reply.size() - kVolumeDiskExtentsHeaderSize) / kDiskExtentSize;
    // Comparing before reserve keeps a damaged count from causing a huge allocation or reads past
    // the reply.
    if (count > room) return {};
    std::vector<DiskExtent> extents;
    extents.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Extent 1 starts at 8 + 24 = 32, with its disk number at 32, starting offset at 40 and
        // length at 48. The 4 bytes after the disk number are alignment padding.
        const std::size_t at = kVolumeDiskExtentsHeaderSize + i * kDiskExtentSize;
        extents.push_back({fields.le32(at), fields.le64(at + 8), fields.le64(at + 16)});
    }
    return extents;
}

std::optional<std::uint32_t> physical_drive_number(std::string_view path) {
    constexpr std::string_view prefix = "\\\\.\\PhysicalDrive";
    // The prefix alone is refused too, so at least one digit is certain to follow.
    if (path.size() <= prefix.size()) return std::nullopt;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Windows device names are case-insensitive.
        if (std::tolower(static_cast<unsigned char>(path[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return std::nullopt;
    }
    std::uint64_t number = 0;
    for (char c : path.substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit stops long before the 64-bit value could wrap, however long the
        // path is. 4294967295 passes and 4294967296 is refused; leading zeros are accepted, so 007
        // gives 7.
        if (number > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

}  // namespace tarnvik::os::win
