/*
 * Writes the checkpoint of one scan and limits how often carves cause a write. Both write calls do
 * nothing without a checkpoint path; write_after_carve forwards to write, which alone updates the
 * time and the count.
 */
#include "deep/CheckpointWriter.h"

#include <chrono>

#include "deep/DeepScanCheckpoint.h"

namespace tarnvik::scan {

CheckpointWriter::CheckpointWriter(const DeepScanOptions& options, dal::SourceIdentity source, Clock clock)
    : options_(options), source_(std::move(source)), clock_(std::move(clock)) {
    if (!clock_)
        clock_ = [] {
            return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count());
        };
}

void CheckpointWriter::write(std::uint64_t resume_point, const DeepScanResult& result) {
    if (options_.checkpoint_path.empty()) return;
    write_checkpoint(options_, source_, resume_point, result);
    // Read after the write returns, so the interval runs from the end of a slow write, not from
    // its start.
    last_write_ = clock_();
    written_ = true;
    ++writes_;
}

void CheckpointWriter::write_after_carve(std::uint64_t resume_point, const DeepScanResult& result) {
    if (options_.checkpoint_path.empty()) return;
    // Without written_, a clock that starts near 0 would make the first carve look too recent to
    // record.
    if (written_ && clock_() - last_write_ < kCarveInterval) return;
    write(resume_point, result);
}

}  // namespace tarnvik::scan
