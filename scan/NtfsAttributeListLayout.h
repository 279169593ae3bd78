// Byte offsets of one entry of an NTFS attribute list, which names the record holding each
// attribute of a file whose attributes do not fit in its base record.
#pragma once

#include <cstddef>

namespace tarnvik::scan::ntfs_attribute_list {

inline constexpr std::size_t type = 0x00;         // 32 bits, an attribute type code
inline constexpr std::size_t length = 0x04;       // 16 bits: the whole entry, name included
inline constexpr std::size_t name_length = 0x06;  // 8 bits, in UTF-16 units
inline constexpr std::size_t name_offset = 0x07;  // 8 bits
inline constexpr std::size_t lowest_vcn = 0x08;   // 64 bits
inline constexpr std::size_t record = 0x10;       // 64 bits: a reference, the record number in the low 48
inline constexpr std::size_t header_size = 0x1A;  // the fixed fields; the name, if any, follows

}  // namespace tarnvik::scan::ntfs_attribute_list
