// Decoding of the NVMe SMART / health information log page (log identifier 0x02), shared by
// every platform.
#pragma once

#include <cstdint>
#include <span>

#include "dal/DeviceHealth.h"

namespace tarnvik::os {

// available set; critical warning, percentage used, data units, media errors and the derived
// flags. A log shorter than 512 bytes gives available false.
dal::DeviceHealth decode_nvme_health_log(std::span<const std::uint8_t> log);

}  // namespace tarnvik::os
