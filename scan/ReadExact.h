// The metadata read shared by the parsers, and the first-sector read of their probes.
#pragma once

#include <cstdint>
#include <vector>

#include "dal/IBlockSource.h"

namespace tarnvik::scan {

// Resizes buffer to length (new bytes zeroed) and reads it at offset. True only when the read
// reported no error and returned exactly length bytes.
bool read_exact(dal::IBlockSource& source, std::uint64_t offset, std::uint64_t length,
                std::vector<std::uint8_t>& buffer);

// Reads the first max(512, logical sector size) bytes of the source into buffer (a drive with
// 4096-byte sectors refuses a 512-byte read) and keeps the first 512. False on a failed or
// short read.
bool read_boot_sector(dal::IBlockSource& source, std::vector<std::uint8_t>& buffer);

// Little-endian field readers; the caller guarantees the bytes are inside the buffer.
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

}  // namespace tarnvik::scan
