// Decoding of the NVMe SMART / health information log page (512 bytes, little-endian).
#include "os/NvmeHealthDecoder.h"

#include <limits>

#include "common/ByteReader.h"

namespace tarnvik::os {
namespace {

constexpr std::size_t kLogSize = 512;

}  // namespace

std::uint32_t nvme_media_errors_count(std::span<const std::uint8_t> log) {
    if (log.size() < kLogSize) return 0;
    const common::ByteReader fields(log);
    const std::uint64_t low = fields.le64(kNvmeMediaErrorsOffset);
    const std::uint64_t high = fields.le64(kNvmeMediaErrorsOffset + 8);
    // A count that does not fit saturates; wrapping could turn a failing drive into a clean one.
    if (high != 0 || low > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(low);
}

dal::DeviceHealth decode_nvme_health_log(std::span<const std::uint8_t> log) {
    dal::DeviceHealth health;
    if (log.size() < kLogSize) return health;
    const common::ByteReader fields(log);
    health.available = true;
    health.critical_warning = log[0];
    health.percentage_used = log[5];
    health.data_units_read = fields.le64(32);
    health.data_units_written = fields.le64(48);
    health.media_errors = nvme_media_errors_count(log);
    health.reallocated_flag = health.critical_warning != 0 || health.percentage_used >= 90;
    health.uncorrectable_flag = health.media_errors != 0;
    return health;
}

}  // namespace tarnvik::os
