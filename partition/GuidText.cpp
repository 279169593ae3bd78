/*
 * Assembles the three leading GUID fields from their little-endian bytes, then prints them and the
 * last eight bytes into a fixed buffer.
 */
#include "partition/GuidText.h"

#include <cstdio>

namespace tarnvik::partition {

std::string guid_to_text(std::span<const std::uint8_t, 16> b) {
    // Bytes 28 73 2A C1 give C12A7328.
    const unsigned first = static_cast<unsigned>(b[0]) | (static_cast<unsigned>(b[1]) << 8) |
                           (static_cast<unsigned>(b[2]) << 16) | (static_cast<unsigned>(b[3]) << 24);
    const unsigned second = static_cast<unsigned>(b[4]) | (static_cast<unsigned>(b[5]) << 8);
    const unsigned third = static_cast<unsigned>(b[6]) | (static_cast<unsigned>(b[7]) << 8);
    // 32 digits, 4 hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", first, second, third, b[8],
                  b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

}  // namespace tarnvik::partition
