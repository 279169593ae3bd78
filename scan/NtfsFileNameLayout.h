// Byte offsets of the value of an NTFS file-name attribute, and the name spaces it tells apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvik::scan::ntfs_file_name {

inline constexpr std::size_t parent = 0x00;           // 64 bits: a reference, the record number in the low 48
inline constexpr std::size_t parent_sequence = 0x06;  // 16 bits, the reference's top: the parent's sequence number
// The times as they were when the name was last written (ntfs_times::size bytes); Windows
// updates them less often than the standard information's.
inline constexpr std::size_t times = 0x08;
inline constexpr std::size_t name_length = 0x40;      // 8 bits, in UTF-16 units
inline constexpr std::size_t name_space = 0x41;       // 8 bits, a value below
inline constexpr std::size_t name = 0x42;             // name_length UTF-16LE units

inline constexpr std::uint8_t posix = 0;
inline constexpr std::uint8_t win32 = 1;
inline constexpr std::uint8_t dos = 2;            // the 8.3 alias of a file that also has a Win32 name
inline constexpr std::uint8_t win32_and_dos = 3;  // one name that is valid in both

}  // namespace tarnvik::scan::ntfs_file_name
