// NVMe Identify Controller and the SMART / health log through the admin ioctl.
#include "os/linux/NvmeAdmin.h"

#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

#include "os/linux/SysfsBlock.h"

namespace tarnvik::os::linux_os {
namespace {

constexpr std::uint8_t kOpGetLogPage = 0x02;
constexpr std::uint8_t kOpIdentify = 0x06;
constexpr std::uint32_t kCnsController = 1;
// Equal to kOpGetLogPage but a different kind of number: this one goes into cdw10, that one into
// the opcode.
constexpr std::uint8_t kLogSmartHealth = 0x02;
constexpr std::uint32_t kAllNamespaces = 0xFFFFFFFFu;
constexpr std::uint32_t kTimeoutMs = 5000;

// Cuts a fixed-width field at its first NUL and strips the blanks around it. The caller must make
// sure that at + len lies within b. If no other character is left, find_first_not_of gives npos
// and erase empties the string.
std::string text_at(std::span<const std::uint8_t> b, std::size_t at, std::size_t len) {
    std::string s(reinterpret_cast<const char*>(b.data() + at), len);
    if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    s = trim_trailing_blanks(std::move(s));
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

// The ioctl returns 0 on success, a positive NVMe status when the controller refused, and -1
// when the command never reached it.
bool admin(int fd, std::uint8_t opcode, std::uint32_t nsid, std::uint32_t cdw10, std::span<std::uint8_t> data) {
    // Zeroed first, so that the fields not set here reach the driver as 0.
    nvme_admin_cmd cmd{};
    cmd.opcode = opcode;
    cmd.nsid = nsid;
    cmd.addr = reinterpret_cast<std::uint64_t>(data.data());
    cmd.data_len = static_cast<std::uint32_t>(data.size());
    cmd.cdw10 = cdw10;
    cmd.timeout_ms = kTimeoutMs;
    return ::ioctl(fd, NVME_IOCTL_ADMIN_CMD, &cmd) == 0;
}

}  // namespace

std::optional<NvmeControllerIdentity> parse_nvme_identify_controller(std::span<const std::uint8_t> reply) {
    // The size check covers the fixed offsets below, the last of which ends at 64 + 8 = 72.
    if (reply.size() < 4096) return std::nullopt;
    return NvmeControllerIdentity{text_at(reply, 24, 40), text_at(reply, 4, 20), text_at(reply, 64, 8)};
}

std::optional<std::array<std::uint8_t, 4096>> nvme_identify_controller(int fd) {
    std::array<std::uint8_t, 4096> data{};
    // Namespace 0, since the controller is asked about and not one of its namespaces.
    if (!admin(fd, kOpIdentify, 0, kCnsController, data)) return std::nullopt;
    return data;
}

std::optional<std::array<std::uint8_t, 512>> nvme_smart_health_log(int fd) {
    std::array<std::uint8_t, 512> log{};
    const std::uint32_t dwords = log.size() / 4;
    // The length is a count of dwords less one: 512 / 4 = 128 gives 127 in the upper half, so
    // cdw10 is 0x007F0002.
    const std::uint32_t cdw10 = ((dwords - 1) << 16) | kLogSmartHealth;  // NUMDL, LID
    if (!admin(fd, kOpGetLogPage, kAllNamespaces, cdw10, log)) return std::nullopt;
    return log;
}

}  // namespace tarnvik::os::linux_os
