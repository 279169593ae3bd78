/*
 * Reads a given number of bytes completely or reports failure, and builds the boot-sector read on
 * that.
 */
#include "dal/ReadExact.h"

#include <algorithm>

namespace tarnvik::dal {

bool read_exact(IBlockSource& source, std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& buffer) {
    buffer.assign(length, 0);
    auto result = source.read(offset, std::span<std::uint8_t>(buffer.data(), buffer.size()));
    return result.complete(length);
}

bool read_boot_sector(IBlockSource& source, std::vector<std::uint8_t>& buffer) {
    // With 4096-byte sectors this asks for 4096 bytes; a reported size of 0 still gives 512.
    const std::uint64_t length = std::max<std::uint64_t>(512, source.geometry().logical_sector_size);
    if (!read_exact(source, 0, length, buffer)) return false;
    buffer.resize(512);
    return true;
}

}  // namespace tarnvik::dal
