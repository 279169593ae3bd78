// Byte offsets of the master boot record (its four partition slots and its signature), and the
// fields and type values of one slot, which extended boot records use as well.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvik::partition::mbr {

inline constexpr std::size_t size = 512;  // the slots and the signature all lie in these

inline constexpr std::size_t partition_table = 0x1BE;  // slot_count slots of mbr_slot::size bytes
inline constexpr std::size_t slot_count = 4;

inline constexpr std::size_t signature = 0x1FE;  // 2 bytes: signature_first, signature_second
inline constexpr std::uint8_t signature_first = 0x55;
inline constexpr std::uint8_t signature_second = 0xAA;

}  // namespace tarnvik::partition::mbr

namespace tarnvik::partition::mbr_slot {

inline constexpr std::size_t size = 16;

inline constexpr std::size_t status = 0x00;        // 8 bits: status_bootable or 0
inline constexpr std::size_t type = 0x04;          // 8 bits: 0 for an unused slot
inline constexpr std::size_t first_lba = 0x08;     // 32 bits
inline constexpr std::size_t sector_count = 0x0C;  // 32 bits

inline constexpr std::uint8_t status_bootable = 0x80;

inline constexpr std::uint8_t type_protective = 0xEE;  // a GPT follows when it is the only slot used
// Containers of logical partitions, reached through a chain of extended boot records.
inline constexpr std::uint8_t type_extended_chs = 0x05;
inline constexpr std::uint8_t type_extended_lba = 0x0F;
inline constexpr std::uint8_t type_extended_linux = 0x85;

}  // namespace tarnvik::partition::mbr_slot
