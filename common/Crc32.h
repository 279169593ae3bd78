// CRC-32 of IEEE 802.3 as zlib computes it (reflected polynomial EDB88320, initial value and
// result complemented): GPT headers, PNG chunks, gzip members, 7z and xz archives carry it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnvik::common {

// crc32("123456789") is 0xCBF43926.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// Continues crc, the CRC-32 of the bytes before, over n more; start from 0.
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t n);

}  // namespace tarnvik::common
