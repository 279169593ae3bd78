// A drive of any size held sparsely in memory, for tests that need a large source (a 64 GiB
// volume, a terabyte-long directory) but only a few pieces of bytes in it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "records/IBlockSource.h"
#include "tests/support/FaultInjectingBlockSource.h"

namespace tarnvik::testkit {

// A few pieces of bytes at given offsets and zeros everywhere else, allocating only for the
// pieces. Keeps the read contract of a real drive that MemoryBlockSource keeps (offsets and
// lengths in whole sectors, else EINVAL; a read past the end comes back short) and records
// every request.
class SparseBlockSource : public dal::IBlockSource {
public:
    explicit SparseBlockSource(std::uint64_t size_bytes, std::uint32_t sector = 512);

    // Pieces must not overlap; bytes past the end of the source are never read.
    void put(std::uint64_t offset, std::vector<std::uint8_t> bytes);
    // The geometry reports this size from now on (0: a drive whose size is unknown), while
    // reads are still served up to the size given at construction.
    void report_size(std::uint64_t reported);

    const dal::DeviceGeometry& geometry() const override { return geometry_; }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    bool is_writable() const override { return false; }
    dal::DeviceHealth health() const override { return {}; }

    const std::vector<ReadRequest>& requests() const { return requests_; }
    std::uint64_t largest_request() const;

private:
    std::uint64_t size_bytes_;
    dal::DeviceGeometry geometry_;
    std::map<std::uint64_t, std::vector<std::uint8_t>> pieces_;
    std::vector<ReadRequest> requests_;
};

}  // namespace tarnvik::testkit
