/*
 * Computes CRCs a byte at a time, most significant bit first, from 256-entry tables that one
 * template builds at compile time. Each update function takes the running value and returns the
 * next, so a range fed in pieces gives the same result as one call.
 */
#include "deep/Checksums.h"

#include <array>

namespace tarnvik::scan {
namespace {

template <class T, unsigned Bits>
constexpr std::array<T, 256> msb_first_table(T polynomial) {
    std::array<T, 256> t{};
    constexpr T top = static_cast<T>(T{1} << (Bits - 1));
    for (unsigned i = 0; i < 256; ++i) {
        T c = static_cast<T>(static_cast<T>(i) << (Bits - 8));
        // In the CRC-8 table, entry 1 shifts up to 0x80 in seven steps; the eighth shifts that bit
        // out and leaves the polynomial, 0x07.
        for (int k = 0; k < 8; ++k) c = static_cast<T>((c & top) ? static_cast<T>(c << 1) ^ polynomial : c << 1);
        t[i] = c;
    }
    return t;
}

constexpr auto kOgg = msb_first_table<std::uint32_t, 32>(0x04C11DB7U);
constexpr auto kCrc8 = msb_first_table<std::uint8_t, 8>(0x07);
constexpr auto kCrc16 = msb_first_table<std::uint16_t, 16>(0x8005);

}  // namespace

std::uint32_t ogg_crc_update(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) crc = (crc << 8) ^ kOgg[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

std::uint8_t crc8_update(std::uint8_t crc, const std::uint8_t* data, std::size_t n) {
    // The register is only as wide as the index, so no bits remain to be shifted in.
    for (std::size_t i = 0; i < n; ++i) crc = kCrc8[crc ^ data[i]];
    return crc;
}

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc16[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

}  // namespace tarnvik::scan
