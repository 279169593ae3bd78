// Decoding of the NVMe SMART / health information log page (512 bytes, little-endian).
#include "os/NvmeHealthDecoder.h"

#include <limits>

namespace tarnvik::os {
namespace {

constexpr std::size_t kLogSize = 512;

std::uint64_t le64_at(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

}  // namespace

std::uint32_t nvme_media_errors_count(std::span<const std::uint8_t> log) {
    if (log.size() < kLogSize) return 0;
    const std::uint64_t low = le64_at(log, kNvmeMediaErrorsOffset);
    const std::uint64_t high = le64_at(log, kNvmeMediaErrorsOffset + 8);
    // A count that does not fit saturates; wrapping could turn a failing drive into a clean one.
    if (high != 0 || low > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(low);
}

dal::DeviceHealth decode_nvme_health_log(std::span<const std::uint8_t> log) {
    dal::DeviceHealth health;
    if (log.size() < kLogSize) return health;
    health.available = true;
    health.critical_warning = log[0];
    health.percentage_used = log[5];
    health.data_units_read = le64_at(log, 32);
    health.data_units_written = le64_at(log, 48);
    health.media_errors = nvme_media_errors_count(log);
    health.reallocated_flag = health.critical_warning != 0 || health.percentage_used >= 90;
    health.uncorrectable_flag = health.media_errors != 0;
    return health;
}

}  // namespace tarnvik::os
