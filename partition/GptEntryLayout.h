// Byte offsets of the fields of one GPT partition entry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvik::partition::gpt_entry {

inline constexpr std::size_t guid_size = 16;

inline constexpr std::size_t type_guid = 0x00;    // guid_size bytes, all zero for an unused entry
inline constexpr std::size_t unique_guid = 0x10;  // guid_size bytes
inline constexpr std::size_t first_lba = 0x20;    // 64 bits
inline constexpr std::size_t last_lba = 0x28;     // 64 bits, inclusive
inline constexpr std::size_t attributes = 0x30;   // 64 bits
inline constexpr std::size_t name = 0x38;         // name_units UTF-16LE units, padded with 0
inline constexpr std::size_t name_units = 36;
inline constexpr std::size_t fields_size = 0x80;  // where the fields end; a larger entry size leaves a gap

inline constexpr std::uint8_t attr_legacy_bootable = 0x04;  // in the attributes' first byte

}  // namespace tarnvik::partition::gpt_entry
