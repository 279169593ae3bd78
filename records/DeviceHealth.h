// Health data read from a drive (ATA SMART or the NVMe health log) and the state derived from it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarnvik::dal {

struct SmartAttribute {
    std::uint8_t id = 0;  // never 0 in a stored entry
    std::array<std::uint8_t, 2> flags{};
    std::uint8_t current = 0;
    std::uint8_t worst = 0;
    std::uint64_t raw = 0;  // 6-byte little-endian raw value in the low 48 bits
};

struct DeviceHealth {
    bool available = false;
    std::vector<SmartAttribute> attributes;  // ATA: non-empty slots in table order
    std::uint8_t critical_warning = 0;       // NVMe
    std::uint32_t media_errors = 0;          // NVMe
    std::uint8_t percentage_used = 0;        // NVMe; may exceed 100
    std::uint64_t data_units_read = 0;       // NVMe, low 64 bits
    std::uint64_t data_units_written = 0;    // NVMe, low 64 bits
    bool reallocated_flag = false;
    bool pending_flag = false;
    bool uncorrectable_flag = false;
};

enum HealthState : int { Unknown = 0, Healthy = 1, Warning = 2, AtRisk = 3 };

HealthState derive_health_state(const DeviceHealth& health);
// "Healthy", "Warning", "At risk"; any other value "Unknown".
const char* health_state_name(int state);

}  // namespace tarnvik::dal
