#include "deep/SweepPipeline.h"

#include <algorithm>

#include "os/ReadErrors.h"

namespace tarnvik::scan {
namespace {

constexpr std::uint64_t kWindowBytes = 64 * 1024 * 1024;

// Paced reads come in whole pages where the sector allows: a drive opened for unbuffered
// reads takes those without a copy.
std::uint32_t pacing_unit(std::uint32_t sector) {
    const std::uint32_t s = sector ? sector : 512;
    return kBlockSize % s == 0 ? static_cast<std::uint32_t>(kBlockSize) : s;
}

// A read that failed because the source is gone, or because the stop interrupted it, ends the
// piece (a read cut short by the stop says nothing of the sectors): true then.
bool ends_piece(SweptPiece& piece, bool failed, std::uint32_t error) {
    if (failed && os::read_error_means_source_gone(error)) {
        piece.gone = true;
        piece.gone_error = error;
    } else if (failed && os::read_error_is_interruption(error)) {
        piece.stopped = true;
    }
    return piece.gone || piece.stopped;
}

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
      stop_requested_(std::move(settings.stop)),
      pacer_(pacing_unit(sector_size), piece_size_),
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

dal::ReadResult SweepPipeline::read_paced(SweptPiece& piece, std::uint64_t offset, std::span<std::uint8_t> bytes) {
    bool waited = false;
    const auto turn = pacer_.turn(waited);
    if (waited && stopping()) {
        piece.stopped = true;
        dal::ReadResult stopped;
        stopped.error = dal::IoError{offset, bytes.size(), os::interruption_error()};
        return stopped;
    }
    const dal::ReadResult r = source_.read(offset, bytes);
    pacer_.record(r.bytes_read, r.elapsed_us);
    ends_piece(piece, r.error.has_value(), r.error ? r.error->os_error : 0);
    return r;
}

dal::ReadResult SweepPipeline::read_outside(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    dal::ReadResult out;
    const std::uint64_t sector = sector_ ? sector_ : 512;
    std::uint64_t done = 0;
    while (done < buffer.size()) {
        if (stopping()) {
            out.error = dal::IoError{offset, buffer.size(), os::interruption_error()};
            out.bytes_read = 0;
            return out;
        }
        std::uint64_t n = std::min<std::uint64_t>(buffer.size() - done, pacer_.next_size());
        if (n < buffer.size() - done) n = std::max(sector, n / sector * sector);
        bool waited = false;
        const auto turn = pacer_.turn(waited);
        if (waited && stopping()) continue;  // answered at the top of the loop
        const dal::ReadResult r = source_.read(offset + done, buffer.subspan(static_cast<std::size_t>(done),
                                                                              static_cast<std::size_t>(n)));
        pacer_.record(r.bytes_read, r.elapsed_us);
        out.elapsed_us += r.elapsed_us;
        if (r.error) {
            out.error = r.error;
            out.bytes_read = 0;
            return out;
        }
        done += std::min<std::uint64_t>(r.bytes_read, n);
        if (r.bytes_read < n) break;  // the end of the source
    }
    out.bytes_read = done;
    return out;
}

void SweepPipeline::read_piece(SweptPiece& piece) {
    piece.stopped = piece.gone = false;
    piece.gone_error = 0;
    const std::uint64_t sector = sector_ ? sector_ : 512;
    if (kBlockSize % sector != 0) {
        read_aligned(source_, piece.offset, piece.length, sector_, piece.data);
        return;
    }
    // Pieces start on whole sectors. The buffer keeps its size from piece to piece, so it is
    // not cleared before each read (read_aligned would fill it with zeros first). It is read in
    // requests the pacer sizes (the whole piece in one on a fast source), the stop asked between.
    const std::uint64_t aligned = (piece.length + sector - 1) / sector * sector;
    auto& bytes = piece.data.bytes;
    bytes.resize(static_cast<std::size_t>(aligned));
    piece.data.failed = false;
    piece.data.error_code = 0;
    std::uint64_t done = 0;
    while (done < aligned) {
        if (done > 0 && stopping()) {
            piece.stopped = true;
            return;
        }
        const std::uint64_t n = std::min(aligned - done, pacer_.next_size());
        const dal::ReadResult r = read_paced(piece, piece.offset + done, std::span<std::uint8_t>(bytes.data() + done, n));
        if (piece.stopped || piece.gone) return;
        const std::uint64_t got = std::min<std::uint64_t>(r.bytes_read, n);
        done += got;
        if (r.error) {
            piece.data.failed = true;
            piece.data.error_code = r.error->os_error;
            break;
        }
        if (got < n) break;  // the end of the source
    }
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(done, piece.length)));
}

void SweepPipeline::fill(SweptPiece& piece, PieceMatcher::Worker& worker) {
    read_piece(piece);
    find_hits(piece, worker);
}

void SweepPipeline::find_hits(SweptPiece& piece, PieceMatcher::Worker& worker) {
    piece.hits.clear();
    piece.blocks.clear();
    piece.clean = false;
    if (piece.stopped || piece.gone) return;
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
        for (std::int32_t retry = 0; retry < retries_ && b.read.failed; ++retry) {
            if (stopping()) {
                piece.stopped = true;
                return;
            }
            read_aligned(source_, b.offset, b.length, sector_, b.read);
            if (ends_piece(piece, b.read.failed, b.read.error_code)) return;
        }
        return;
    }
    piece.data.bytes.clear();
    for (std::uint64_t block = piece.offset; block < piece.offset + piece.length; block += kBlockSize) {
        if (stopping()) {
            piece.stopped = true;
            return;
        }
        SweptBlock& b = piece.blocks.emplace_back();
        b.offset = block;
        b.length = std::min(kBlockSize, piece.offset + piece.length - block);
        read_aligned_with_retries(source_, block, b.length, sector_, retries_, b.read);
        if (ends_piece(piece, b.read.failed, b.read.error_code)) return;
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
