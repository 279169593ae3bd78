// CRC-32 of IEEE 802.3 as zlib computes it (reflected polynomial EDB88320, initial value and
// result complemented): GPT headers, PNG chunks, gzip members, 7z and xz archives carry it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnvik::common {

// crc32("123456789") is 0xCBF43926.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// Continues crc, the CRC-32 of the bytes before, over n more; start from 0.
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t n);

// The CRC-32 of text's bytes as eight upper-case hex digits: the check of the program's own
// record files (the clone's map and digest file, the deep scan's checkpoint).
std::string crc32_hex(std::string_view text);

}  // namespace tarnvik::common
