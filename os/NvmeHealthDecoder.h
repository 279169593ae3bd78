// Decoding of the NVMe SMART / health information log page (log identifier 0x02), shared by
// every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "records/DeviceHealth.h"

namespace tarnvik::os {

// Byte offset of the 128-bit "Media and Data Integrity Errors" counter: unrecovered data
// integrity errors, the NVMe counterpart of ATA's offline-uncorrectable sectors. It feeds
// media_errors.
inline constexpr std::size_t kNvmeMediaErrorsOffset = 160;

// The media and data integrity errors counter as 32 bits, saturated at 0xFFFFFFFF; 0 for a
// log shorter than 512 bytes.
std::uint32_t nvme_media_errors_count(std::span<const std::uint8_t> log);

// available set; critical warning, percentage used, data units, media errors and the derived
// flags. A log shorter than 512 bytes gives available false.
dal::DeviceHealth decode_nvme_health_log(std::span<const std::uint8_t> log);

}  // namespace tarnvik::os
