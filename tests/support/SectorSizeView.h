// Presents a block source as a drive with larger logical sectors (4096-byte "4Kn" drives behind
// USB bridges): the same bytes, but requests that are not whole larger sectors are refused
// with EINVAL, as such a drive refuses them.
#pragma once

#include <cerrno>
#include <cstdint>

#include "records/IBlockSource.h"

namespace tarnvik::testkit {

class SectorSizeView : public dal::IBlockSource {
public:
    // inner must outlive the view; sector must be a multiple of inner's logical sector size.
    SectorSizeView(dal::IBlockSource& inner, std::uint32_t sector)
        : inner_(inner), geometry_(dal::DeviceGeometry::make(inner.geometry().size_bytes, sector, sector)) {}

    const dal::DeviceGeometry& geometry() const override { return geometry_; }
    bool is_writable() const override { return false; }
    dal::DeviceHealth health() const override { return inner_.health(); }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        const std::uint32_t sector = geometry_.logical_sector_size;
        if (offset % sector != 0 || buffer.size() % sector != 0) {
            dal::ReadResult r;
            r.error = dal::IoError{offset, buffer.size(), EINVAL};
            return r;
        }
        return inner_.read(offset, buffer);
    }

private:
    dal::IBlockSource& inner_;
    dal::DeviceGeometry geometry_;
};

}  // namespace tarnvik::testkit
