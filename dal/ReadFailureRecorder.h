// A block source seen through a note of its failing reads: the parsers and the partition-table
// reader read metadata through one, so that a read error which hides a directory, a boot
// sector or a table is reported with the results rather than only ending a branch silently.
#pragma once

#include <mutex>
#include <vector>

#include "records/IBlockSource.h"
#include "records/ReadFailure.h"

namespace tarnvik::dal {

class ReadFailureRecorder final : public IBlockSource {
public:
    // source must outlive the recorder.
    explicit ReadFailureRecorder(IBlockSource& source) : source_(source) {}

    const DeviceGeometry& geometry() const override { return source_.geometry(); }
    // Passes the read on; one that reports an error is noted (a short read at the end of the
    // source is not: nothing there could be read by anyone), and the bytes a read does give are
    // taken off what was noted before: a failed request whose sectors are then read one by one
    // leaves only the sectors that stay unreadable.
    ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    bool is_writable() const override { return source_.is_writable(); }
    DeviceHealth health() const override { return source_.health(); }
    void hint_sequential_from(std::uint64_t offset) override { source_.hint_sequential_from(offset); }
    void hint_done_with(std::uint64_t offset, std::uint64_t length) override { source_.hint_done_with(offset, length); }
    std::vector<ReadFailure> known_unreadable_areas() const override { return source_.known_unreadable_areas(); }

    // The areas that failed and have not been read since, merged, in offset order (see
    // add_read_failure).
    std::vector<ReadFailure> failures() const;

private:
    IBlockSource& source_;
    mutable std::mutex mutex_;
    std::vector<ReadFailure> failures_;
};

}  // namespace tarnvik::dal
