// A source seen through a note of every range read from it: the parses of the current volumes
// read through one, so that the search knows which metadata on the source is theirs.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "records/IBlockSource.h"

namespace tarnvik::lost {

class ReadRangeRecorder final : public dal::IBlockSource {
public:
    explicit ReadRangeRecorder(dal::IBlockSource& source) : source_(source) {}

    const dal::DeviceGeometry& geometry() const override { return source_.geometry(); }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    bool is_writable() const override { return source_.is_writable(); }
    dal::DeviceHealth health() const override { return source_.health(); }
    dal::SweepReadPlan sweep_read_plan() const override { return source_.sweep_read_plan(); }

    // The ranges read so far (offset, length), a read that continues the one before merged
    // into it; not sorted.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges() const;

private:
    dal::IBlockSource& source_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;
};

}  // namespace tarnvik::lost
