// The deep-scan session: block layout of the sweep, unreadable blocks, pause, resume, cancel,
// stop offset, one worker per session, progress and rate.
#include "deep/DeepScanSession.h"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "deep/PieceSweep.h"
#include "tests/deep/DeepScanFixtures.h"
#include "tests/support/FaultInjectingBlockSource.h"

namespace tarnvik::scan {
namespace {

using namespace testkit::deep;
using testkit::FaultInjectingBlockSource;
using testkit::MemoryBlockSource;

// Lets a test hold the worker inside on_progress after a chosen report, act, then let it go.
class ProgressLatch {
public:
    // The worker stops only at a report whose bytes_done equals hold_at exactly. A value that no
    // report carries leaves wait_until_held() blocked for good, so tests pair it with
    // block_by_block(), where 8192 is the report after the second 4096-byte block.
    explicit ProgressLatch(std::uint64_t hold_at) : hold_at_(hold_at) {}
    // The returned function captures this, so the latch must outlive the worker that calls it. The
    // tests declare the latch before the session, which destroys the session first.
    std::function<void(const ScanProgress&)> callback() {
        return [this](const ScanProgress& p) {
            std::unique_lock lock(mutex_);
            // Stored before the comparison, so reports() also holds the report on which the worker
            // is stopped.
            reports_.push_back(p);
            if (p.bytes_done != hold_at_) return;
            held_ = true;
            cv_.notify_all();
            // Waiting gives up the mutex, which lets release() and reports() lock it while the
            // worker is held. The predicate covers spurious wake-ups and a release() that came
            // earlier.
            cv_.wait(lock, [this] { return released_; });
        };
    }
    void wait_until_held() {
        std::unique_lock lock(mutex_);
        // Returns at once if the worker got here first, because held_ is never set back.
        cv_.wait(lock, [this] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    // Hands out a copy made under the lock, so a caller can go through it while the worker adds
    // more.
    std::vector<ScanProgress> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    std::uint64_t hold_at_;
    std::mutex mutex_;
    std::condition_variable cv_;
    // Both flags are guarded by mutex_ and only go from false to true, so a latch holds once and
    // each run needs a new one.
    bool held_ = false, released_ = false;
    std::vector<ScanProgress> reports_;
};

TEST(DeepScanSession, EmptySourceCompletesAtOnce) {
    MemoryBlockSource source(Bytes{});
    DeepScanSession session({});
    session.start(source);
    // Taken before the state is checked, since the state is final only once the sweep has ended.
    const auto r = session.result();
    EXPECT_EQ(session.state(), ScanState::Completed);
    EXPECT_EQ(r.status, DeepScanStatus::Completed);
    EXPECT_EQ(r.bytes_swept, 0u);
    EXPECT_EQ(r.bytes_total, 0u);
    EXPECT_TRUE(r.carved.empty());
}

TEST(DeepScanSession, SweepsInBlocksOf4096AndReportsAfterEach) {
    MemoryBlockSource memory(Bytes(10000, 0));
    FaultInjectingBlockSource source(memory);
    std::vector<std::uint64_t> done;
    // One thread and one piece in memory make the order of requests and reports predictable, so
    // both can be compared element by element.
    DeepScanOptions options = block_by_block({});
    options.on_progress = [&](const ScanProgress& p) {
        done.push_back(p.bytes_done);
        EXPECT_EQ(p.bytes_total, 10000u);
    };
    DeepScanSession session(std::move(options));
    session.start(source);
    const auto r = session.result();
    EXPECT_EQ(r.status, DeepScanStatus::Completed);
    EXPECT_EQ(r.bytes_swept, 10000u);
    // 4096, 4096 and 1808 bytes; the last request is rounded up to whole sectors.
    const auto req = source.requests();
    // An assertion that ends the test here, because the lines below index three elements.
    ASSERT_EQ(req.size(), 3u);
    EXPECT_EQ(req[0].offset, 0u);
    EXPECT_EQ(req[0].length, 4096u);
    EXPECT_EQ(req[1].offset, 4096u);
    EXPECT_EQ(req[1].length, 4096u);
    EXPECT_EQ(req[2].offset, 8192u);
    EXPECT_EQ(req[2].length, 2048u);
    // The last report is 10000, not 8192 + 2048 = 10240: the sector padding of the last request
    // does not count as progress.
    EXPECT_EQ(done, (std::vector<std::uint64_t>{4096, 8192, 10000}));
    EXPECT_DOUBLE_EQ(session.progress().percent, 100.0);
}

TEST(DeepScanSession, AFailingBlockIsRetriedThenRecordedAndTheSweepGoesOn) {
    Bytes image(5 * 4096, 0);
    plant(image, 3 * 4096, jpeg_bytes(300));
    struct Case {
        std::int32_t retries;
        std::uint64_t reads_of_bad_block;
    };
    // Reads are one attempt plus the retries: 2 gives 3 and 0 gives 1. A negative count such as -3
    // acts like 0, so the block is still read once.
    for (const Case c : {Case{2, 3}, Case{0, 1}, Case{-3, 1}}) {
        SCOPED_TRACE(c.retries);
        MemoryBlockSource memory(image);
        FaultInjectingBlockSource source(memory);
        // One bad byte at 4196 costs the whole block from 4096 to 8191, which is the defect
        // expected below with the error code 61 passed through.
        source.fail_range(4096 + 100, 1, 61);
        auto options = block_by_block(builtin_options());
        options.retries = c.retries;
        const auto r = sweep_source(options, source);
        EXPECT_EQ(source.requests_touching(4096, 4096), c.reads_of_bad_block);
        // The neighbouring good block is read a single time, so retries stay confined to the block
        // that failed.
        EXPECT_EQ(source.requests_touching(8192, 4096), 1u);
        EXPECT_EQ(r.defects, (std::vector<DefectRegion>{{4096, 4096, 61}}));
        EXPECT_EQ(r.carved, (std::vector{carved("jpeg", ".jpg", 3 * 4096, 300, true, LengthSource::Footer)}));
        EXPECT_EQ(r.status, DeepScanStatus::Completed);
    }
    // The last block's defect has the remainder's length.
    MemoryBlockSource memory(Bytes(10000, 0));
    FaultInjectingBlockSource source(memory);
    // Byte 9000 lies in the block starting at 8192, and 10000 - 8192 leaves 1808 bytes, so the
    // defect stops at the end of the source and not at the sector or block boundary.
    source.fail_range(9000, 1, 5);
    EXPECT_EQ(sweep_source({}, source).defects, (std::vector<DefectRegion>{{8192, 1808, 5}}));
}

TEST(DeepScanSession, AShortReadLeavesTheRestOfItsBlockUnswept) {
    Bytes image(3 * 4096, 0);
    plant(image, 4096 + 2048, jpeg_bytes(100));  // in the part of the block that is not delivered
    MemoryBlockSource memory(image);
    FaultInjectingBlockSource source(memory);
    // The read of the second block ends at 5120, so the file planted at 6144 is never delivered.
    source.short_read_at(4096 + 1024);
    std::vector<std::uint64_t> done;
    auto options = block_by_block(builtin_options());
    options.on_progress = [&](const ScanProgress& p) { done.push_back(p.bytes_done); };
    const auto r = sweep_source(options, source);
    EXPECT_TRUE(r.carved.empty());
    EXPECT_TRUE(r.defects.empty());
    // 5120 is 4096 plus the 1024 bytes delivered. The next report is 12288, the end of the third
    // block, so bytes_done follows the position and not the sum of bytes received, which would be
    // 9216.
    EXPECT_EQ(done, (std::vector<std::uint64_t>{4096, 5120, 12288}));
}

TEST(DeepScanSession, StopOffsetEndsWithLimitReached) {
    MemoryBlockSource memory(Bytes(1 << 20, 0));
    FaultInjectingBlockSource source(memory);
    DeepScanOptions options = block_by_block({});
    // Exactly two blocks, hence the two requests expected below.
    options.stop_offset = 8192;
    DeepScanSession session(std::move(options));
    session.start(source);
    const auto r = session.result();
    EXPECT_EQ(r.status, DeepScanStatus::LimitReached);
    EXPECT_EQ(r.bytes_swept, 8192u);
    EXPECT_EQ(session.state(), ScanState::Incomplete);
    EXPECT_EQ(source.request_count(), 2u);
}

TEST(DeepScanSession, CancelWhilePausedBeforeTheFirstBlock) {
    MemoryBlockSource memory(Bytes(1 << 20, 0));
    FaultInjectingBlockSource source(memory);
    DeepScanSession session({});
    // Pausing before start() keeps the worker from reading even one block, so the zero counts
    // below do not depend on timing.
    session.pause();
    EXPECT_EQ(session.state(), ScanState::Idle);  // the flag is set, the state stays
    session.start(source);
    EXPECT_EQ(session.state(), ScanState::Scanning);
    // Cancel has to wake the paused worker by itself. No resume() follows, and result() would
    // otherwise never return.
    session.cancel();
    const auto r = session.result();
    EXPECT_EQ(session.state(), ScanState::Cancelled);
    EXPECT_EQ(r.status, DeepScanStatus::Cancelled);
    EXPECT_EQ(r.bytes_swept, 0u);
    EXPECT_EQ(source.request_count(), 0u);
}

TEST(DeepScanSession, PauseHoldsTheSweepBetweenBlocks) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel while paused" : "resume");
        MemoryBlockSource memory(Bytes(64 * 1024, 0));
        FaultInjectingBlockSource source(memory);
        ProgressLatch latch(8192);
        DeepScanOptions options = block_by_block({});
        options.on_progress = latch.callback();
        DeepScanSession session(std::move(options));
        session.start(source);
        latch.wait_until_held();
        // Must come while the worker is held in the callback. Without the latch it could read
        // further blocks before the pause took effect, and the request counts would vary.
        session.pause();
        EXPECT_EQ(session.state(), ScanState::Paused);
        latch.release();
        // The worker now waits at the gate before the third block; nothing more is read while
        // paused. The progress record is the one of the held report.
        EXPECT_EQ(session.progress().bytes_done, 8192u);
        if (cancel) {
            session.cancel();
            const auto r = session.result();
            EXPECT_EQ(session.state(), ScanState::Cancelled);
            EXPECT_EQ(r.bytes_swept, 8192u);
            EXPECT_EQ(source.request_count(), 2u);
        } else {
            session.resume();
            const auto r = session.result();
            EXPECT_EQ(session.state(), ScanState::Completed);
            EXPECT_EQ(r.bytes_swept, 64u * 1024);
            // 65536 / 4096 = 16, so no block is skipped or read again across the pause.
            EXPECT_EQ(source.request_count(), 16u);
        }
    }
}

TEST(DeepScanSession, StartTwiceRunsOneWorker) {
    MemoryBlockSource memory(Bytes(10000, 0));
    FaultInjectingBlockSource source(memory);
    DeepScanSession session(block_by_block({}));
    // The pause keeps the first worker alive until the second start() has been made; otherwise it
    // might already have finished.
    session.pause();
    session.start(source);
    session.start(source);
    session.resume();
    session.result();
    // 10000 bytes take three requests; a second worker would add its own.
    EXPECT_EQ(source.request_count(), 3u);
}

TEST(DeepScanSession, AnAbortedSweepEndsAsFailed) {
    Bytes image(16384, 0);
    plant(image, 0, jpeg_bytes(100));
    MemoryBlockSource source(image);
    DeepScanOptions options;
    // The exception does not come out of result(), which returns normally with the Failed status.
    options.on_file_found = [](const CarvedFile&) { throw std::runtime_error("callback failed"); };
    DeepScanSession session(std::move(options));
    session.start(source);
    EXPECT_EQ(session.result().status, DeepScanStatus::Failed);
    EXPECT_EQ(session.state(), ScanState::Failed);
}

TEST(DeepScanSession, ProgressHasARateOnceTwoBlocksAreRead) {
    MemoryBlockSource source(Bytes(64 * 1024, 0));
    ProgressLatch latch(8192);
    DeepScanOptions options = block_by_block({});
    options.on_progress = latch.callback();
    DeepScanSession session(std::move(options));
    const ScanProgress before = session.progress();
    EXPECT_EQ(before.bytes_done, 0u);
    EXPECT_EQ(before.bytes_total, 0u);
    EXPECT_FALSE(before.eta_valid);
    session.start(source);
    latch.wait_until_held();
    // Read while the worker is still inside on_progress, so this call would hang if the session
    // kept its progress locked during the callback.
    const ScanProgress p = session.progress();
    // Has to come before result(), which would otherwise wait for a worker that is still held.
    latch.release();
    EXPECT_EQ(p.bytes_done, 8192u);
    EXPECT_EQ(p.bytes_total, 64u * 1024);
    // 8192 of 65536 bytes is one eighth.
    EXPECT_DOUBLE_EQ(p.percent, 12.5);
    EXPECT_GT(p.bytes_per_second, 0.0);
    EXPECT_TRUE(p.eta_valid);
    session.result();
    const auto reports = latch.reports();
    ASSERT_EQ(reports.size(), 16u);
    EXPECT_EQ(reports.front().bytes_per_second, 0.0);  // one sample: no rate yet
    EXPECT_FALSE(reports.front().eta_valid);
}

}  // namespace
}  // namespace tarnvik::scan
