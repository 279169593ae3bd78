// When the sweep writes its checkpoint: always after an unreadable block and at the end of the
// run, but after a carve only when a second has passed since the last write, so that a scan
// carving n files does not rewrite the file n times (O(n^2) bytes).
#pragma once

#include <cstdint>
#include <functional>

#include "dal/SourceIdentity.h"
#include "deep/DeepScanOptions.h"
#include "deep/DeepScanResult.h"

namespace tarnvik::scan {

class CheckpointWriter {
public:
    using Clock = std::function<std::int64_t()>;  // monotonic nanoseconds
    static constexpr std::int64_t kCarveInterval = 1'000'000'000;

    // options must outlive the writer. An empty clock means the steady clock.
    CheckpointWriter(const DeepScanOptions& options, dal::SourceIdentity source, Clock clock = {});

    void write(std::uint64_t resume_point, const DeepScanResult& result);
    void write_after_carve(std::uint64_t resume_point, const DeepScanResult& result);
    std::uint64_t writes() const { return writes_; }

private:
    const DeepScanOptions& options_;
    dal::SourceIdentity source_;
    Clock clock_;
    bool written_ = false;
    std::int64_t last_write_ = 0;
    std::uint64_t writes_ = 0;
};

}  // namespace tarnvik::scan
