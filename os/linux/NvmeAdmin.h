// NVMe admin commands on an open NVMe block device: Identify Controller for identity and the
// SMART / health information log for health.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarnvik::os::linux_os {

struct NvmeControllerIdentity {
    std::string model;     // bytes 24-63
    std::string serial;    // bytes 4-23
    std::string firmware;  // bytes 64-71
};
// The identity texts of an Identify Controller reply (4096 bytes); nothing when shorter.
std::optional<NvmeControllerIdentity> parse_nvme_identify_controller(std::span<const std::uint8_t> reply);

std::optional<std::array<std::uint8_t, 4096>> nvme_identify_controller(int fd);
// Log page 0x02 for the whole controller; nothing when the command fails or the controller
// returns an error status.
std::optional<std::array<std::uint8_t, 512>> nvme_smart_health_log(int fd);

}  // namespace tarnvik::os::linux_os
