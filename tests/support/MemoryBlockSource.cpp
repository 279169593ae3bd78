#include "tests/support/MemoryBlockSource.h"

#include <cerrno>
#include <cstring>

namespace tarnvik::testkit {

MemoryBlockSource::MemoryBlockSource(std::vector<std::uint8_t> bytes, std::uint32_t sector_size,
                                     std::uint32_t physical_sector_size)
    : bytes_(std::move(bytes)),
      geometry_(dal::DeviceGeometry::make(bytes_.size(), sector_size,
                                          physical_sector_size ? physical_sector_size : sector_size)) {}

dal::ReadResult MemoryBlockSource::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    dal::ReadResult r;
    const std::uint32_t sector = geometry_.logical_sector_size;
    if (offset % sector != 0 || buffer.size() % sector != 0 || buffer.size() >= (1ULL << 32)) {
        r.error = dal::IoError{offset, buffer.size(), EINVAL};
        return r;
    }
    r.elapsed_us = 1;
    if (offset >= bytes_.size()) return r;
    const std::uint64_t n = std::min<std::uint64_t>(buffer.size(), bytes_.size() - offset);
    std::memcpy(buffer.data(), bytes_.data() + offset, n);
    r.bytes_read = n;
    return r;
}

}  // namespace tarnvik::testkit
