/*
 * Serves reads from a byte vector. The rules a drive applies sit in read_as_drive, which checks
 * and cuts the request and leaves only the copying to a callback, so other in-memory sources can
 * share them.
 */
#include "tests/support/MemoryBlockSource.h"

#include <cerrno>
#include <cstring>

namespace tarnvik::testkit {

// bytes_ must stay declared before geometry_, whose size is taken from the moved-in vector. A
// physical size of 0 takes the logical one.
MemoryBlockSource::MemoryBlockSource(std::vector<std::uint8_t> bytes, std::uint32_t sector_size,
                                     std::uint32_t physical_sector_size)
    : bytes_(std::move(bytes)),
      geometry_(dal::DeviceGeometry::make(bytes_.size(), sector_size,
                                          physical_sector_size ? physical_sector_size : sector_size)) {}

dal::ReadResult MemoryBlockSource::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    return read_as_drive(bytes_.size(), geometry_.logical_sector_size, offset, buffer,
                         [this](std::uint64_t at, std::span<std::uint8_t> out) {
                             std::memcpy(out.data(), bytes_.data() + at, out.size());
                         });
}

dal::ReadResult read_as_drive(std::uint64_t size_bytes, std::uint32_t sector, std::uint64_t offset,
                              std::span<std::uint8_t> buffer,
                              const std::function<void(std::uint64_t, std::span<std::uint8_t>)>& fill) {
    dal::ReadResult r;
    if (offset % sector != 0 || buffer.size() % sector != 0 || buffer.size() >= (1ULL << 32)) {
        r.error = dal::IoError{offset, buffer.size(), EINVAL};
        return r;
    }
    r.elapsed_us = 1;
    // A read at or past the end succeeds with zero bytes; returning here also keeps the
    // subtraction below from wrapping.
    if (offset >= size_bytes) return r;
    // With 10000 bytes, 1024 asked for at 9728 gives 272; the rest of the buffer is left as it
    // was.
    const std::uint64_t n = std::min<std::uint64_t>(buffer.size(), size_bytes - offset);
    fill(offset, buffer.first(n));
    r.bytes_read = n;
    return r;
}

}  // namespace tarnvik::testkit
