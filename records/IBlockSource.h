// The one interface through which drive bytes are read.
#pragma once

#include <cstdint>
#include <span>

#include "records/DeviceGeometry.h"
#include "records/DeviceHealth.h"
#include "records/ReadFailure.h"
#include "records/ReadResult.h"
#include "records/SweepReadPlan.h"

namespace tarnvik::dal {

// Read contract: offset and buffer length are whole multiples of
// geometry().logical_sector_size and the length is below 4 GiB; a request that breaks it comes
// back as an IoError. One call is one request: sources never align, split or retry. Reads may
// be issued from several threads at once; nothing in a source changes after construction.
class IBlockSource {
public:
    virtual ~IBlockSource() = default;
    virtual const DeviceGeometry& geometry() const = 0;
    virtual ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
    virtual bool is_writable() const = 0;
    virtual DeviceHealth health() const = 0;

    // Hints for one long pass in offset order (a deep-scan sweep): read ahead from offset on,
    // and the bytes of [offset, offset + length) are not needed again, so caching them need
    // not push out anything else. Sources without such hints ignore them.
    virtual void hint_sequential_from(std::uint64_t /*offset*/) {}
    virtual void hint_done_with(std::uint64_t /*offset*/, std::uint64_t /*length*/) {}
    // How such a pass reads this source fastest; the default leaves it to the reader.
    virtual SweepReadPlan sweep_read_plan() const { return {}; }
    // Areas known to be unreadable without reading them, in offset order: those an image's
    // rescue could not read. A read touching one fails; a scan grades the files there by them.
    // None by default.
    virtual std::vector<ReadFailure> known_unreadable_areas() const { return {}; }
};

}  // namespace tarnvik::dal
