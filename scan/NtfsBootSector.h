// The NTFS boot sector: the checks that make a first sector an NTFS volume, and the geometry
// (cluster size, record size, where the MFT starts) derived from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnvik::scan {

struct NtfsBootSector {
    std::uint32_t bytes_per_sector = 0;
    std::uint64_t cluster_size = 0;  // at most 2 MiB
    std::uint32_t record_size = 0;   // a power of two from 1024 to 4096
    std::uint64_t mft_offset = 0;    // byte offset of MFT record 0 on the source
    // Byte offset of the mirror's copy of record 0; nothing when its cluster is out of range.
    std::optional<std::uint64_t> mirror_offset;

    // The probe's checks on the first 512 bytes: OEM identifier "NTFS    " and 0x55 0xAA. A
    // field that is impossible is the parse's to name.
    static bool looks_like_ntfs(const std::vector<std::uint8_t>& sector);

    // The geometry when the sector passes the probe's checks, bytes per sector is a power of two
    // from 512 to 4096, sectors per cluster and clusters per record are non-zero and the sizes
    // they give are ones the parser can work with; nothing otherwise, and why, when given, names
    // the field and its value ("bytes per sector is 0").
    static std::optional<NtfsBootSector> decode(const std::vector<std::uint8_t>& sector, std::string* why = nullptr);
};

}  // namespace tarnvik::scan
