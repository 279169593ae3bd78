// Byte offsets of the NTFS attribute headers in a file record: the part every attribute starts
// with, then the resident and the non-resident forms; and the type codes and flags read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvik::scan::ntfs_attribute {

inline constexpr std::size_t type = 0x00;    // 32 bits, a type_ value below
inline constexpr std::size_t length = 0x04;  // 32 bits: the whole attribute, header included
// The type and the length are all a reader may look at before it has checked the length.
inline constexpr std::size_t type_and_length = 0x08;
inline constexpr std::size_t non_resident = 0x08;  // 8 bits, 0 for resident
inline constexpr std::size_t name_length = 0x09;   // 8 bits, in UTF-16 units; 0 for the unnamed stream
inline constexpr std::size_t name_offset = 0x0A;   // 16 bits
inline constexpr std::size_t flags = 0x0C;         // 16 bits, the flag_ values below

inline constexpr std::uint32_t type_standard_information = 0x10;
inline constexpr std::uint32_t type_attribute_list = 0x20;
inline constexpr std::uint32_t type_file_name = 0x30;
inline constexpr std::uint32_t type_volume_name = 0x60;  // resident, in $Volume: the label in UTF-16LE
inline constexpr std::uint32_t type_data = 0x80;
inline constexpr std::uint32_t type_end = 0xFFFFFFFF;  // no attribute: the end of the record's list

inline constexpr std::uint16_t flag_compressed = 0x0001;
inline constexpr std::uint16_t flag_encrypted = 0x4000;

}  // namespace tarnvik::scan::ntfs_attribute

namespace tarnvik::scan::ntfs_resident {

inline constexpr std::size_t value_length = 0x10;  // 32 bits
inline constexpr std::size_t value_offset = 0x14;  // 16 bits, from the start of the attribute
inline constexpr std::size_t header_size = 0x18;   // the smallest attribute of either form

}  // namespace tarnvik::scan::ntfs_resident

// The value of the standard information attribute, always resident in the base record: the
// file's four times as Windows shows them.
namespace tarnvik::scan::ntfs_standard_information {

inline constexpr std::size_t times = 0x00;  // ntfs_times::size bytes

}  // namespace tarnvik::scan::ntfs_standard_information

// Four 64-bit times, each 100 ns units since 1601 in UTC, in this order wherever NTFS keeps
// them (the standard information and each file-name attribute).
namespace tarnvik::scan::ntfs_times {

inline constexpr std::size_t creation = 0x00;
inline constexpr std::size_t modification = 0x08;
inline constexpr std::size_t record_change = 0x10;
inline constexpr std::size_t access = 0x18;
inline constexpr std::size_t size = 0x20;

}  // namespace tarnvik::scan::ntfs_times

namespace tarnvik::scan::ntfs_non_resident {

inline constexpr std::size_t lowest_vcn = 0x10;      // 64 bits: the first cluster of the stream mapped here
inline constexpr std::size_t runlist_offset = 0x20;  // 16 bits, from the start of the attribute
// 64 bits each, in bytes; only the attribute that maps VCN 0 holds them.
inline constexpr std::size_t allocated_size = 0x28;
inline constexpr std::size_t data_size = 0x30;
inline constexpr std::size_t initialized_size = 0x38;
inline constexpr std::size_t header_size = 0x40;  // of an attribute neither compressed nor sparse

}  // namespace tarnvik::scan::ntfs_non_resident
