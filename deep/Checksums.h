// The checksums that file formats store over their own bytes, for the structure walks to check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/Crc32.h"

namespace tarnvik::scan {

// CRC-32 as in zlib, PNG, 7z and xz: common::crc32_update.
using common::crc32_update;

// Ogg's CRC-32: polynomial 04C11DB7, not reflected, initial value 0, no final inversion.
std::uint32_t ogg_crc_update(std::uint32_t crc, const std::uint8_t* data, std::size_t n);

// FLAC's frame checks: CRC-8 (polynomial 07) of a frame header and CRC-16 (polynomial 8005) of
// a whole frame; both start at 0 and are not reflected.
std::uint8_t crc8_update(std::uint8_t crc, const std::uint8_t* data, std::size_t n);
std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* data, std::size_t n);

}  // namespace tarnvik::scan
