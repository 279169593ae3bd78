// Byte offsets of the FAT32 FSInfo sector fields that the test volumes rewrite.
#pragma once

#include <cstddef>

namespace tarnvik::scan::fat32_fsinfo {

inline constexpr std::size_t lead_signature = 0x000;  // 4 bytes, "RRaA"
// 32 bits: the cluster from which the next allocation looks for a free one; 0xFFFFFFFF means
// unknown, and the search starts at cluster 2.
inline constexpr std::size_t next_free = 0x1EC;

}  // namespace tarnvik::scan::fat32_fsinfo
