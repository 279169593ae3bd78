#include "common/Crc32.h"

#include <cstdio>

#include <zlib.h>

namespace tarnvik::common {

std::uint32_t crc32(std::span<const std::uint8_t> bytes) { return crc32_update(0, bytes.data(), bytes.size()); }

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    // zlib's slicing CRC takes several bytes a step: the deep scan's walks check every PNG
    // chunk and gzip member on the carving thread.
    return static_cast<std::uint32_t>(::crc32_z(crc, data, n));
}

std::string crc32_hex(std::string_view text) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", crc32_update(0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return buf;
}

}  // namespace tarnvik::common
