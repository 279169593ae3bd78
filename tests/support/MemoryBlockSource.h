// An in-memory block source that keeps the read contract of a real drive: offsets and lengths
// must be whole sectors (else EINVAL), and a read past the end comes back short.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "records/IBlockSource.h"

namespace tarnvik::testkit {

class MemoryBlockSource : public dal::IBlockSource {
public:
    explicit MemoryBlockSource(std::vector<std::uint8_t> bytes, std::uint32_t sector_size = 512,
                               std::uint32_t physical_sector_size = 0);

    const dal::DeviceGeometry& geometry() const override { return geometry_; }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    bool is_writable() const override { return false; }
    dal::DeviceHealth health() const override { return {}; }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    dal::DeviceGeometry geometry_;
};

// The read contract above for any source that holds a drive of size_bytes in memory: the
// request checked, cut at the end, and fill(offset, out) asked for the bytes that remain.
dal::ReadResult read_as_drive(std::uint64_t size_bytes, std::uint32_t sector, std::uint64_t offset,
                              std::span<std::uint8_t> buffer,
                              const std::function<void(std::uint64_t, std::span<std::uint8_t>)>& fill);

}  // namespace tarnvik::testkit
