// Decoding of the 512-byte ATA SMART READ DATA page, shared by every platform.
#pragma once

#include <cstdint>
#include <span>

#include "records/DeviceHealth.h"

namespace tarnvik::os {

// available set; attributes are the non-empty slots in table order; the three flags from the
// reallocated, pending and offline-uncorrectable attributes. A page shorter than 512 bytes
// gives available false.
dal::DeviceHealth decode_ata_smart_data(std::span<const std::uint8_t> page);

}  // namespace tarnvik::os
