// The sweep follows the read plan a source gives: no more reads in flight than it allows, started
// in offset order, each as large as it asks; the options still override the plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/BlockSize.h"
#include "dal/ReadPacer.h"
#include "deep/PieceSweep.h"
#include "tests/deep/DeepScanFixtures.h"
#include "tests/support/MemoryBlockSource.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
using namespace tarnvik::scan;

namespace {

// Records every read. The reads of the sweep's threads (the pieces, each in one or more
// requests) linger a little, so that those allowed to overlap do overlap, and are the ones
// counted in flight: the thread that made the source and runs the sweep carves, and reads on its
// own past the pieces held.
class PlannedSource final : public testkit::MemoryBlockSource {
public:
    PlannedSource(std::vector<std::uint8_t> bytes, dal::SweepReadPlan plan)
        : MemoryBlockSource(std::move(bytes)), plan_(plan) {}
    dal::SweepReadPlan sweep_read_plan() const override { return plan_; }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        {
            std::lock_guard lock(mutex_);
            reads_.push_back({offset, buffer.size()});
        }
        if (std::this_thread::get_id() == carving_) return MemoryBlockSource::read(offset, buffer);
        const int now = ++in_flight_;
        int seen = most_in_flight_.load();
        while (now > seen && !most_in_flight_.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --in_flight_;
        return MemoryBlockSource::read(offset, buffer);
    }
    int most_in_flight() const { return most_in_flight_; }
    std::vector<std::pair<std::uint64_t, std::size_t>> reads() const { return reads_; }

private:
    dal::SweepReadPlan plan_;
    const std::thread::id carving_ = std::this_thread::get_id();
    std::atomic<int> in_flight_{0};
    std::atomic<int> most_in_flight_{0};
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, std::size_t>> reads_;
};

constexpr std::uint64_t kMiB = 1024 * 1024;

std::vector<std::uint8_t> image_with_files() {
    auto image = testkit::pseudo_random_bytes(40 * kMiB + 3 * kBlockSize, 19);
    // A JPEG across the boundary of two 8 MiB reads, and one inside a read.
    testkit::deep::plant(image, 8 * kMiB - 1000, testkit::deep::jpeg_bytes(6000));
    testkit::deep::plant(image, 20 * kMiB + 512, testkit::deep::jpeg_bytes(3000));
    return image;
}

std::vector<std::uint64_t> carved_offsets(const DeepScanResult& r) {
    std::vector<std::uint64_t> offsets;
    for (const auto& f : r.carved) offsets.push_back(f.offset);
    return offsets;
}

}  // namespace

TEST(SweepReadPlan, OneReadAtATimeInOffsetOrderWithTheSizeAsked) {
    const auto image = image_with_files();
    PlannedSource planned(image, {1, 8 * kMiB});
    DeepScanOptions options = testkit::deep::builtin_options();
    options.read_threads = 4;  // the threads still find headers in parallel
    const auto result = sweep_source(options, planned);
    ASSERT_EQ(result.status, DeepScanStatus::Completed);
    EXPECT_EQ(planned.most_in_flight(), 1);
    // The sweep's reads of whole pieces: every one 8 MiB but the last, in offset order, after a
    // small first read while the source's speed is not known yet. (Carving reads its files from
    // the pieces held, and reads alone past them.)
    std::vector<std::uint64_t> piece_reads;
    for (const auto& [offset, length] : planned.reads())
        if (offset % (8 * kMiB) == 0 &&
            (length == 8 * kMiB || offset + length >= image.size() || (offset == 0 && length == dal::ReadPacer::kFirstRead)))
            piece_reads.push_back(offset);
    EXPECT_EQ(piece_reads.size(), 6u);
    EXPECT_EQ(planned.reads().front(), (std::pair<std::uint64_t, std::size_t>{0, dal::ReadPacer::kFirstRead}));
    EXPECT_TRUE(std::is_sorted(piece_reads.begin(), piece_reads.end()));

    // The same files as a sweep with the defaults of an image file.
    PlannedSource plain(image, {});
    const auto expected = sweep_source(options, plain);
    EXPECT_EQ(carved_offsets(result), carved_offsets(expected));
    EXPECT_GT(plain.most_in_flight(), 1);
    EXPECT_FALSE(result.carved.empty());
}

TEST(SweepReadPlan, OptionsOverrideThePlan) {
    PlannedSource planned(image_with_files(), {1, 8 * kMiB});
    DeepScanOptions options = testkit::deep::builtin_options();
    options.read_threads = 4;
    options.reads_in_flight = 3;
    options.piece_size = 2 * kMiB;
    ASSERT_EQ(sweep_source(options, planned).status, DeepScanStatus::Completed);
    EXPECT_GT(planned.most_in_flight(), 1);
    EXPECT_LE(planned.most_in_flight(), 3);
    for (const auto& [offset, length] : planned.reads()) EXPECT_LE(length, 2 * kMiB);
}
