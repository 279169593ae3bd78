// The reading side of the deep-scan sweep: worker threads read the source in large pieces and
// find the headers in them, a bounded window ahead of the thread that carves, which takes the
// pieces in order. A piece that does not read whole in one request is read again block by
// block (kBlockSize) with the retries, so that its defects are the blocks that do not read,
// whatever the piece size.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/BlockSize.h"
#include "dal/ReadPacer.h"
#include "deep/AlignedRead.h"
#include "deep/HeaderHit.h"
#include "deep/PieceMatcher.h"
#include "records/IBlockSource.h"

namespace tarnvik::scan {

// One block of a piece that did not read whole, as one reference read gives it.
struct SweptBlock {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // bytes asked for
    AlignedRead read;          // after up to retries + 1 attempts
};

struct SweptPiece {
    std::uint64_t offset = 0;  // a multiple of kBlockSize
    std::uint64_t length = 0;
    bool clean = false;              // read whole, without error
    AlignedRead data;                // clean: the piece's bytes
    std::vector<HeaderHit> hits;     // clean: the hits lying wholly inside, in carving order
    std::vector<SweptBlock> blocks;  // not clean: the piece block by block
    // The reading stopped before the piece was read: the stop was asked for, or a read found
    // the source gone (gone_error its code). Nothing of such a piece is to be used.
    bool stopped = false;
    bool gone = false;
    std::uint32_t gone_error = 0;
};

struct SweepPipelineSettings {
    std::uint64_t piece_size = 4 * 1024 * 1024;  // a multiple of kBlockSize
    std::size_t threads = 0;                     // 0: from the processor count
    std::size_t window = 0;                      // pieces in memory at once; 0: from the threads
    // Reads in flight at once, started in offset order (1: one after another, as a disk with
    // a seek penalty wants them); the threads still find headers in parallel. 0: one per thread.
    std::size_t reads_in_flight = 0;
    // No threads: wait() reads and matches each piece itself, on the carving thread (sweeps of
    // small sources, where starting threads would cost more than the sweep). threads is ignored.
    bool on_calling_thread = false;
    // Asked between the reads of a piece: a piece is read in requests sized by the measured rate
    // (see ReadPacer), so that a stop is answered within a fraction of a second on any source.
    std::function<bool()> stop;
};

class SweepPipeline {
public:
    // Sweeps [first, end): first a multiple of kBlockSize, end a multiple of it or the source size.
    // The references must outlive the pipeline.
    SweepPipeline(dal::IBlockSource& source, const PieceMatcher& matcher, const std::vector<FileSignature>& signatures,
                  std::uint64_t first, std::uint64_t end, std::uint32_t sector_size, std::int32_t retries,
                  SweepPipelineSettings settings = {});
    ~SweepPipeline();  // stops the workers and joins them
    SweepPipeline(const SweepPipeline&) = delete;
    SweepPipeline& operator=(const SweepPipeline&) = delete;

    std::size_t piece_count() const { return count_; }
    std::size_t window() const { return window_; }
    std::size_t current() const { return current_; }
    std::uint64_t piece_size() const { return piece_size_; }
    std::uint64_t first() const { return first_; }

    // Blocks until piece `index` is ready (the first call starts the reading); current() <= index < min(current() +
    // window(), piece_count()). Rethrows what a worker threw (out of memory).
    const SweptPiece& wait(std::size_t index);
    // Piece `index` when it is in the window and ready, else null. Never blocks for a read.
    const SweptPiece* ready(std::size_t index) const;
    // The current piece is done with; its memory goes to a piece further on.
    void advance();
    // A read of the source outside the pieces (a carve reading past what is held), in requests
    // the pacer sizes, the stop asked between them: once it answers true the read ends with an
    // interruption error. Carving thread only.
    dal::ReadResult read_outside(std::uint64_t offset, std::span<std::uint8_t> buffer) const;

private:
    enum class SlotState { Empty, Reading, Ready };
    struct Slot {
        SlotState state = SlotState::Empty;
        std::size_t index = 0;
        SweptPiece piece;
    };
    void start_workers();
    void run_worker();
    void read_piece(SweptPiece& piece);
    // One timed request into bytes; notes a source that is gone in piece.
    dal::ReadResult read_paced(SweptPiece& piece, std::uint64_t offset, std::span<std::uint8_t> bytes);
    bool stopping() const { return stop_requested_ && stop_requested_(); }
    void fill(SweptPiece& piece, PieceMatcher::Worker& worker);
    const SweptPiece& fill_on_calling_thread(std::size_t index);
    // After read_piece: the hits of a clean piece, or the blocks of one that is not, retried.
    void find_hits(SweptPiece& piece, PieceMatcher::Worker& worker);

    dal::IBlockSource& source_;
    const PieceMatcher& matcher_;
    const std::vector<FileSignature>& signatures_;
    const std::uint64_t first_, end_;
    const std::uint32_t sector_;
    const std::int32_t retries_;
    const std::uint64_t piece_size_;
    std::function<bool()> stop_requested_;
    mutable dal::ReadPacer pacer_;
    std::size_t count_ = 0;
    std::size_t window_ = 1;

    mutable std::mutex mutex_;
    std::condition_variable work_cv_;   // workers: a slot came free, or stop
    std::condition_variable ready_cv_;  // carver: a piece became ready
    std::vector<Slot> slots_;           // slot index % window_
    std::size_t current_ = 0;           // only the carving thread changes it
    std::size_t next_claim_ = 0;
    std::size_t next_read_ = 0;        // the next piece whose read may start
    std::size_t reading_ = 0;          // reads in flight
    std::size_t reads_in_flight_ = 0;  // at most this many; 0: no bound beyond the threads
    const bool on_calling_thread_;
    std::unique_ptr<PieceMatcher::Worker> calling_worker_;  // on_calling_thread_: made at the first wait()
    std::size_t asked_ = 0;                                 // one past the highest piece asked for by wait()
    // The piece the carving thread waits for, or none: only its completion wakes that thread.
    std::size_t awaited_ = static_cast<std::size_t>(-1);
    std::size_t threads_ = 0;  // workers still to start: they start at the first wait()
    bool stop_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> workers_;
};

}  // namespace tarnvik::scan
