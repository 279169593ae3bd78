/*
 * Turns the first sector of a volume into the byte sizes and offsets the parser works with. The
 * signature test serves as the quick probe and also opens decode, whose later reads rely on the
 * sector length it checks. decode then works in order of need: sector size, cluster size, record
 * size, and last the MFT's offsets. The first field that fails ends it with no result, except the
 * mirror's position, which may be absent.
 */
#include "scan/NtfsBootSector.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ByteReader.h"
#include "dal/ReadExact.h"
#include "scan/NtfsBootSectorLayout.h"

namespace tarnvik::scan {

using common::ByteReader;
namespace {

constexpr std::uint64_t kMaxClusterSize = 2u << 20;

bool is_power_of_two(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

}  // namespace

// The length test comes first, so the signature and the identifier are read only from a sector
// long enough to hold them.
bool NtfsBootSector::looks_like_ntfs(const std::vector<std::uint8_t>& s) {
    namespace boot = ntfs_boot;
    return s.size() >= boot::size && s[boot::signature] == boot::signature_first &&
           s[boot::signature + 1] == boot::signature_second && std::memcmp(&s[boot::oem_id], "NTFS    ", 8) == 0;
}

std::optional<NtfsBootSector> NtfsBootSector::decode(const std::vector<std::uint8_t>& s, std::string* why) {
    const auto impossible = [why](std::string field) -> std::optional<NtfsBootSector> {
        if (why) *why = std::move(field);
        return std::nullopt;
    };
    if (!looks_like_ntfs(s)) return impossible("the boot sector has no NTFS signature");
    const std::uint16_t bps = ByteReader(s).le16(ntfs_boot::bytes_per_sector);
    if (!is_power_of_two(bps) || bps < 512 || bps > 4096)
        return impossible("bytes per sector is " + std::to_string(bps));
    // A zero here would make the cluster size 0, and the MFT range check below divides by it.
    if (s[ntfs_boot::sectors_per_cluster] == 0) return impossible("sectors per cluster is 0");
    if (s[ntfs_boot::clusters_per_record] == 0) return impossible("clusters per MFT record is 0");
    NtfsBootSector boot;
    boot.bytes_per_sector = ByteReader(s).le16(ntfs_boot::bytes_per_sector);
    // Values above 0x80 store large clusters as a negative power of two: 2^(256 - v) sectors.
    const std::uint8_t spc = s[ntfs_boot::sectors_per_cluster];
    // With 512-byte sectors, 0xF8 gives a shift of 8 and clusters of 128 KiB; 0x80 itself is a
    // plain count of 128.
    if (spc > 0x80) {
        const unsigned shift = 256u - spc;
        // Keeps the shift and the product in range.
        if (shift > 21) return impossible("sectors per cluster is " + hex(spc));
        boot.cluster_size = static_cast<std::uint64_t>(boot.bytes_per_sector) << shift;
    } else {
        boot.cluster_size = static_cast<std::uint64_t>(boot.bytes_per_sector) * spc;
    }
    if (boot.cluster_size > kMaxClusterSize)
        return impossible("sectors per cluster is " + hex(spc) + ", clusters of " + std::to_string(boot.cluster_size) +
                          " bytes");

    const auto cpr = static_cast<std::int8_t>(s[ntfs_boot::clusters_per_record]);
    std::uint64_t record_size = 0;
    // 0xF6 reads as -10, so a record is 2^10 = 1024 bytes whatever the cluster size; 1 with
    // 4096-byte clusters gives 4096.
    if (cpr < 0) {
        const int shift = -static_cast<int>(cpr);
        if (shift > 12) return impossible("clusters per MFT record is " + hex(s[ntfs_boot::clusters_per_record]));
        record_size = 1ull << shift;
    } else {
        record_size = static_cast<std::uint64_t>(cpr) * boot.cluster_size;
    }
    if (!is_power_of_two(record_size) || record_size < 1024 || record_size > 4096)
        return impossible("clusters per MFT record is " + hex(s[ntfs_boot::clusters_per_record]) + ", records of " +
                          std::to_string(record_size) + " bytes");
    boot.record_size = static_cast<std::uint32_t>(record_size);

    const std::uint64_t mft_cluster = ByteReader(s).le64(ntfs_boot::mft_cluster);
    // Dividing the limit keeps the product from wrapping round to a low offset that looks valid.
    if (mft_cluster > UINT64_MAX / boot.cluster_size)
        return impossible("the MFT's first cluster is " + std::to_string(mft_cluster));
    boot.mft_offset = mft_cluster * boot.cluster_size;
    const std::uint64_t mirror_cluster = ByteReader(s).le64(ntfs_boot::mft_mirror_cluster);
    if (mirror_cluster <= UINT64_MAX / boot.cluster_size) boot.mirror_offset = mirror_cluster * boot.cluster_size;
    return boot;
}

}  // namespace tarnvik::scan
