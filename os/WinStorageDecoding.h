// What the Windows storage control codes reply, turned into drive values: the device
// descriptor's texts, bus and removable flag, the seek-penalty and TRIM descriptors, the drive
// geometry, the access alignment and a volume's disk extents. Plain logic over reply bytes,
// built on every platform so that it is tested everywhere; the calls themselves live in os/win.
//
// Every function takes the reply as the bytes the call returned. A reply too short to hold the
// fields a step needs is treated as a failed query: the step changes nothing and returns false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/DeviceInfo.h"

namespace tarnvik::os::win {

// Reply buffer sizes the queries are issued with.
inline constexpr std::size_t kDeviceDescriptorReplySize = 1024;  // STORAGE_DEVICE_DESCRIPTOR
inline constexpr std::size_t kSeekPenaltyReplySize = 12;         // DEVICE_SEEK_PENALTY_DESCRIPTOR
inline constexpr std::size_t kTrimReplySize = 12;                // DEVICE_TRIM_DESCRIPTOR
inline constexpr std::size_t kDriveGeometryReplySize = 40;       // DISK_GEOMETRY_EX
inline constexpr std::size_t kAccessAlignmentReplySize = 28;     // STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR
inline constexpr std::size_t kVolumeDiskExtentsReplySize = 224;  // VOLUME_DISK_EXTENTS, 9 extents
inline constexpr std::size_t kVolumeDiskExtentsHeaderSize = 8;   // count and padding
inline constexpr std::size_t kDiskExtentSize = 24;

// Longest texts taken from the device descriptor.
inline constexpr std::size_t kMaxIdentityText = 256;  // product identification, serial number
inline constexpr std::size_t kMaxRevisionText = 64;   // product revision

// Windows STORAGE_BUS_TYPE value to the system's bus; unknown values give Unknown.
dal::BusType bus_type_from_storage_bus(std::uint32_t windows_bus);

// The text at `offset` of the reply: bytes up to the first NUL, at most `max_length` and never
// past the end of the reply, without trailing spaces, tabs, CR or LF. An offset at or past the
// end of the reply gives "".
std::string descriptor_text(std::span<const std::uint8_t> reply, std::uint32_t offset, std::size_t max_length);

// STORAGE_DEVICE_DESCRIPTOR: model, serial, firmware revision (each only when its offset is not
// 0), bus, and the medium where the descriptor decides it (Removable, or Nvme).
bool apply_device_descriptor(dal::DeviceInfo& info, std::span<const std::uint8_t> reply);
// DEVICE_SEEK_PENALTY_DESCRIPTOR: incurs_seek_penalty; a medium still Unknown becomes Hdd or Ssd.
bool apply_seek_penalty(dal::DeviceInfo& info, std::span<const std::uint8_t> reply);
// DEVICE_TRIM_DESCRIPTOR: trim_enabled.
bool apply_trim(dal::DeviceInfo& info, std::span<const std::uint8_t> reply);
// DISK_GEOMETRY_EX: size, logical sector size and, when that is not 0, the sector count.
bool apply_drive_geometry(dal::DeviceInfo& info, std::span<const std::uint8_t> reply);
// STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR: both sector sizes, 512e, and the sector count when the
// logical size and the drive size are known.
bool apply_access_alignment(dal::DeviceInfo& info, std::span<const std::uint8_t> reply);

struct DiskExtent {
    std::uint32_t disk_number = 0;
    std::uint64_t starting_offset = 0;
    std::uint64_t extent_length = 0;
};

// VOLUME_DISK_EXTENTS. A count that the reply cannot hold (more than 9 in the 224-byte reply)
// gives no extents at all: such a volume is skipped, as Windows itself refuses that query.
std::vector<DiskExtent> decode_volume_disk_extents(std::span<const std::uint8_t> reply);

// The drive number of "\\.\PhysicalDriveN"; nullopt when the path is not of that form.
std::optional<std::uint32_t> physical_drive_number(std::string_view physical_path);

}  // namespace tarnvik::os::win
