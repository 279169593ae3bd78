/*
 * Presents another source's bytes under a larger logical sector size, turning away requests that
 * are not whole sectors of that size before they reach it.
 */
#include "dal/LogicalSectorSource.h"

#include <algorithm>

#include "os/ReadErrorCodes.h"

namespace tarnvik::dal {

LogicalSectorSource::LogicalSectorSource(IBlockSource& inner, std::uint32_t sector)
    : inner_(inner),
      geometry_(DeviceGeometry::make(inner.geometry().size_bytes, sector,
                                     std::max(sector, inner.geometry().physical_sector_size))) {}

LogicalSectorSource::LogicalSectorSource(std::unique_ptr<IBlockSource> inner, std::uint32_t sector)
    : LogicalSectorSource(*inner, sector) {
    // Moving the pointer does not move the source itself, so the inner_ reference bound by the
    // delegated constructor stays valid.
    owned_ = std::move(inner);
}

ReadResult LogicalSectorSource::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    const std::uint32_t sector = geometry_.logical_sector_size;
    if (offset % sector != 0 || buffer.size() % sector != 0) {
        ReadResult refused;
        refused.error = IoError{offset, buffer.size(), os::kInvalidRequestError};
        return refused;
    }
    return inner_.read(offset, buffer);
}

}  // namespace tarnvik::dal
