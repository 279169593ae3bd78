#include "deep/SweepPipeline.h"

#include <algorithm>

namespace tarnvik::scan {
namespace {

constexpr std::uint64_t kWindowBytes = 64 * 1024 * 1024;

}  // namespace

SweepPipeline::SweepPipeline(dal::IBlockSource& source, const PieceMatcher& matcher,
                             const std::vector<FileSignature>& signatures, std::uint64_t first, std::uint64_t end,
                             std::uint32_t sector_size, std::int32_t retries, SweepPipelineSettings settings)
    : source_(source),
      matcher_(matcher),
      signatures_(signatures),
      first_(first),
      end_(std::max(first, end)),
      sector_(sector_size),
      retries_(std::max<std::int32_t>(0, retries)),
      piece_size_(std::max<std::uint64_t>(kBlockSize, settings.piece_size / kBlockSize * kBlockSize)),
      reads_in_flight_(settings.reads_in_flight),
      on_calling_thread_(settings.on_calling_thread) {
    count_ = static_cast<std::size_t>((end_ - first_ + piece_size_ - 1) / piece_size_);
    std::size_t threads = settings.threads;
    if (threads == 0) threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 12);
    // By default the pieces held stay within 64 MiB (16 of the usual 4 MiB), also with larger pieces,
    // and within a quarter of a small source: memory for more would be new pages, each faulted in
    // once, for a read-ahead that the source is too short to use (a 64 MiB card reads in 16 pieces).
    const std::size_t fits = static_cast<std::size_t>(std::max<std::uint64_t>(2, kWindowBytes / piece_size_));
    const std::size_t quarter = std::max<std::size_t>(2, (count_ + 3) / 4);
    window_ = settings.window ? settings.window : std::min<std::size_t>({threads + 4, 16, fits, quarter});
    window_ = std::max<std::size_t>(window_, 1);
    threads = std::min(threads, window_);
    slots_.resize(window_);
    threads_ = count_ == 0 || on_calling_thread_ ? 0 : threads;
}

void SweepPipeline::start_workers() {
    source_.hint_sequential_from(first_);
    for (std::size_t i = 0; i < threads_; ++i) workers_.emplace_back([this] { run_worker(); });
    threads_ = 0;
}

SweepPipeline::~SweepPipeline() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_cv_.notify_all();
    for (auto& t : workers_) t.join();
}

void SweepPipeline::run_worker() {
    try {
        auto worker = matcher_.make_worker();
        std::unique_lock lock(mutex_);
        while (true) {
            // A slot must be free, and nothing is read beyond window - 1 pieces after the last
            // one asked for (with a window of one, only the piece asked for).
            work_cv_.wait(lock, [&] {
                return stop_ ||
                       (next_claim_ < count_ && next_claim_ < current_ + window_ && next_claim_ + 1 < asked_ + window_);
            });
            if (stop_) return;
            const std::size_t index = next_claim_++;
            Slot& slot = slots_[index % window_];
            slot.state = SlotState::Reading;
            slot.index = index;
            lock.unlock();
            if (index >= window_) {
                // The slot's last piece has been carved: its bytes need not stay cached, so a
                // sweep of a whole drive leaves the rest of the cache alone. Done here, off
                // the carving thread, as the hint can take milliseconds.
                const std::uint64_t done = first_ + (index - window_) * piece_size_;
                source_.hint_done_with(done, std::min(piece_size_, end_ - done));
            }
            slot.piece.offset = first_ + index * piece_size_;
            slot.piece.length = std::min(piece_size_, end_ - slot.piece.offset);
            if (reads_in_flight_ == 0) {
                fill(slot.piece, *worker);
                lock.lock();
            } else {
                // Pieces are claimed in offset order, so reads start in it too.
                lock.lock();
                work_cv_.wait(lock, [&] { return stop_ || (next_read_ == index && reading_ < reads_in_flight_); });
                if (stop_) return;
                ++next_read_;
                ++reading_;
                lock.unlock();
                read_piece(slot.piece);
                lock.lock();
                --reading_;
                lock.unlock();
                work_cv_.notify_all();
                find_hits(slot.piece, *worker);
                lock.lock();
            }
            slot.state = SlotState::Ready;
            if (index == awaited_) ready_cv_.notify_one();
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        stop_ = true;
        ready_cv_.notify_all();
        work_cv_.notify_all();
    }
}

void SweepPipeline::read_piece(SweptPiece& piece) {
    const std::uint64_t sector = sector_ ? sector_ : 512;
    if (kBlockSize % sector != 0) {
        read_aligned(source_, piece.offset, piece.length, sector_, piece.data);
        return;
    }
    // Pieces start on whole sectors. The buffer keeps its size from piece to piece, so it is
    // not cleared before each read (read_aligned would fill it with zeros first).
    const std::uint64_t aligned = (piece.length + sector - 1) / sector * sector;
    auto& bytes = piece.data.bytes;
    bytes.resize(static_cast<std::size_t>(aligned));
    const dal::ReadResult r = source_.read(piece.offset, std::span<std::uint8_t>(bytes));
    piece.data.failed = r.error.has_value();
    piece.data.error_code = r.error ? r.error->os_error : 0;
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>({r.bytes_read, aligned, piece.length})));
}

void SweepPipeline::fill(SweptPiece& piece, PieceMatcher::Worker& worker) {
    read_piece(piece);
    find_hits(piece, worker);
}

void SweepPipeline::find_hits(SweptPiece& piece, PieceMatcher::Worker& worker) {
    piece.hits.clear();
    piece.blocks.clear();
    piece.clean = !piece.data.failed && piece.data.bytes.size() == piece.length;
    if (piece.clean) {
        worker.find(piece.data.bytes, piece.offset, piece.hits);
        sort_hits(piece.hits, signatures_);
        return;
    }
    if (piece.length <= kBlockSize) {
        // A piece of one block: that read was the block's first attempt.
        SweptBlock& b = piece.blocks.emplace_back();
        b.offset = piece.offset;
        b.length = piece.length;
        std::swap(b.read, piece.data);
        for (std::int32_t retry = 0; retry < retries_ && b.read.failed; ++retry)
            read_aligned(source_, b.offset, b.length, sector_, b.read);
        return;
    }
    piece.data.bytes.clear();
    for (std::uint64_t block = piece.offset; block < piece.offset + piece.length; block += kBlockSize) {
        SweptBlock& b = piece.blocks.emplace_back();
        b.offset = block;
        b.length = std::min(kBlockSize, piece.offset + piece.length - block);
        read_aligned_with_retries(source_, block, b.length, sector_, retries_, b.read);
    }
}

const SweptPiece& SweepPipeline::fill_on_calling_thread(std::size_t index) {
    if (!calling_worker_) {
        source_.hint_sequential_from(first_);
        calling_worker_ = matcher_.make_worker();
    }
    Slot& slot = slots_[index % window_];
    if (slot.state == SlotState::Ready && slot.index == index) return slot.piece;
    if (index >= window_) {
        const std::uint64_t done = first_ + (index - window_) * piece_size_;
        source_.hint_done_with(done, std::min(piece_size_, end_ - done));
    }
    slot.index = index;
    slot.piece.offset = first_ + index * piece_size_;
    slot.piece.length = std::min(piece_size_, end_ - slot.piece.offset);
    fill(slot.piece, *calling_worker_);
    std::lock_guard lock(mutex_);
    slot.state = SlotState::Ready;
    return slot.piece;
}

const SweptPiece& SweepPipeline::wait(std::size_t index) {
    if (on_calling_thread_) return fill_on_calling_thread(index);
    if (threads_ > 0) start_workers();
    std::unique_lock lock(mutex_);
    if (index + 1 > asked_) {
        // Each piece asked for allows one more claim (see advance()).
        const bool one_more = index == asked_ && reads_in_flight_ == 0;
        asked_ = index + 1;
        if (one_more) work_cv_.notify_one();
        else work_cv_.notify_all();
    }
    Slot& slot = slots_[index % window_];
    awaited_ = index;
    ready_cv_.wait(lock, [&] { return failure_ || (slot.state == SlotState::Ready && slot.index == index); });
    awaited_ = static_cast<std::size_t>(-1);
    if (failure_) std::rethrow_exception(failure_);
    return slot.piece;
}

const SweptPiece* SweepPipeline::ready(std::size_t index) const {
    std::lock_guard lock(mutex_);
    if (index < current_ || index >= current_ + window_ || index >= count_) return nullptr;
    const Slot& slot = slots_[index % window_];
    return slot.state == SlotState::Ready && slot.index == index ? &slot.piece : nullptr;
}

void SweepPipeline::advance() {
    {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[current_ % window_];
        if (slot.state == SlotState::Ready && slot.index == current_) slot.state = SlotState::Empty;
        ++current_;
    }
    // One slot came free: one worker can claim it. Workers that read in offset order wait for
    // different turns, so they all hear of it.
    if (reads_in_flight_ == 0) work_cv_.notify_one();
    else work_cv_.notify_all();
}

}  // namespace tarnvik::scan
