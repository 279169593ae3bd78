// The one interface through which drive bytes are read.
#pragma once

#include <cstdint>
#include <span>

#include "records/DeviceGeometry.h"
#include "records/DeviceHealth.h"
#include "records/ReadFailure.h"
#include "records/DeviceInfo.h"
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

    // The drive or image file behind the source, when it is one as a whole (not a window of
    // one): what a map or a checkpoint records to tell this source from another.
    virtual const DeviceInfo* device_info() const { return nullptr; }
    // Makes the reads that are blocked in this source right now return early with an error
    // (EINTR on Linux), where the platform can interrupt them: a job that has been told to
    // stop calls it so that a slow read does not keep the user waiting. Reads started after
    // the call are served as usual; the caller knows its own reads were cut short.
    virtual void interrupt_reads() {}
    // Drops what reading [offset, offset + length) left in memory, so that the next read of it
    // goes to the medium: a read that only looks (a source's identity) does not leave a cached
    // stretch that would make the medium look faster than it is to the reads after it.
    virtual void drop_cached(std::uint64_t /*offset*/, std::uint64_t /*length*/) {}
};

}  // namespace tarnvik::dal
