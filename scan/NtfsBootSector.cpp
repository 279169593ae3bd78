#include "scan/NtfsBootSector.h"

#include <cstring>

#include "scan/ReadExact.h"

namespace tarnvik::scan {
namespace {

constexpr std::uint64_t kMaxClusterSize = 2u << 20;

bool is_power_of_two(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool geometry_fields_sane(const std::vector<std::uint8_t>& s) {
    if (s.size() < 512 || s[510] != 0x55 || s[511] != 0xAA) return false;
    const std::uint16_t bps = le16(&s[11]);
    return is_power_of_two(bps) && bps >= 512 && bps <= 4096 && s[13] != 0 && s[64] != 0;
}

}  // namespace

bool NtfsBootSector::looks_like_ntfs(const std::vector<std::uint8_t>& sector) {
    return geometry_fields_sane(sector) && std::memcmp(&sector[3], "NTFS    ", 8) == 0;
}

std::optional<NtfsBootSector> NtfsBootSector::decode(const std::vector<std::uint8_t>& s) {
    if (!geometry_fields_sane(s)) return std::nullopt;
    NtfsBootSector boot;
    boot.bytes_per_sector = le16(&s[11]);
    // Values above 0x80 store large clusters as a negative power of two: 2^(256 - v) sectors.
    const std::uint8_t spc = s[13];
    if (spc > 0x80) {
        const unsigned shift = 256u - spc;
        if (shift > 21) return std::nullopt;  // keeps the shift and the product in range
        boot.cluster_size = static_cast<std::uint64_t>(boot.bytes_per_sector) << shift;
    } else {
        boot.cluster_size = static_cast<std::uint64_t>(boot.bytes_per_sector) * spc;
    }
    if (boot.cluster_size > kMaxClusterSize) return std::nullopt;

    const auto cpr = static_cast<std::int8_t>(s[64]);
    std::uint64_t record_size = 0;
    if (cpr < 0) {
        const int shift = -static_cast<int>(cpr);
        if (shift > 12) return std::nullopt;
        record_size = 1ull << shift;
    } else {
        record_size = static_cast<std::uint64_t>(cpr) * boot.cluster_size;
    }
    if (!is_power_of_two(record_size) || record_size < 1024 || record_size > 4096) return std::nullopt;
    boot.record_size = static_cast<std::uint32_t>(record_size);

    const std::uint64_t mft_cluster = le64(&s[48]);
    if (mft_cluster > UINT64_MAX / boot.cluster_size) return std::nullopt;
    boot.mft_offset = mft_cluster * boot.cluster_size;
    return boot;
}

}  // namespace tarnvik::scan
