// GUID bytes as stored on disk to the canonical 36-character text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarnvik::partition {

// Mixed-endian: the first three fields are little-endian, the last eight bytes in stored
// order. Upper-case hexadecimal, no braces, e.g. "C12A7328-F81F-11D2-BA4B-00A0C93EC93B".
std::string guid_to_text(std::span<const std::uint8_t, 16> bytes);

}  // namespace tarnvik::partition
