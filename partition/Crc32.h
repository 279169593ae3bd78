// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), as GPT headers carry it.
#pragma once

#include <cstdint>
#include <span>

namespace tarnvik::partition {

// Initial value 0xFFFFFFFF, result complemented: crc32("123456789") is 0xCBF43926.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace tarnvik::partition
