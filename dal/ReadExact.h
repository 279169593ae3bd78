// The metadata read shared by the partition-table reader and the parsers, and the first-sector
// read of their probes.
#pragma once

#include <cstdint>
#include <vector>

#include "records/IBlockSource.h"

namespace tarnvik::dal {

// Resizes buffer to length (new bytes zeroed) and reads it at offset. True only when the read
// reported no error and returned exactly length bytes.
bool read_exact(IBlockSource& source, std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& buffer);

// Reads the first max(512, logical sector size) bytes of the source into buffer (a drive with
// 4096-byte sectors refuses a 512-byte read) and keeps the first 512. False on a failed or
// short read.
bool read_boot_sector(IBlockSource& source, std::vector<std::uint8_t>& buffer);

}  // namespace tarnvik::dal
