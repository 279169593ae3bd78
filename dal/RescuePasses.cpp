#include "dal/RescuePasses.h"

#include <algorithm>

#include "os/ReadErrors.h"

namespace tarnvik::dal {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;
// A source on its way out fails its reads with plain I/O errors for a moment before they say it
// is gone (nbdkit killed under nbdfuse: EIO for some tenths of a second, then ENOTCONN). Failures
// first seen this long before that are believed; later ones are tried again another time.
constexpr std::chrono::seconds kBelievedBefore{2};
constexpr std::chrono::milliseconds kMapCopyInterval{500};

bool is_failure(BlockStatus s) {
    return s == BlockStatus::NonTrimmed || s == BlockStatus::NonScraped || s == BlockStatus::BadSector;
}

std::uint64_t round_up(std::uint64_t n, std::uint64_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

RescueScale scale_for_source(std::uint64_t size, std::uint32_t sector, int retries) {
    RescueScale s;
    s.sector = sector ? sector : 512;
    s.copy_block = std::max<std::uint64_t>(s.sector, kMiB / s.sector * s.sector);
    s.first_jump = s.copy_block;
    s.max_jump = std::max(s.first_jump, std::min(kGiB, size / 100) / s.copy_block * s.copy_block);
    s.retries = retries;
    s.paced = true;
    return s;
}

RescuePasses::RescuePasses(IBlockSource& source, RescueMap& map, std::uint64_t base, const RescueScale& scale)
    : source_(source),
      map_(map),
      base_(base),
      scale_(scale),
      pacer_(scale.sector ? scale.sector : 512, std::max<std::uint64_t>(scale.copy_block, scale.sector)) {
    if (scale_.sector == 0) scale_.sector = 512;
    scale_.copy_block = std::max<std::uint64_t>(scale_.sector, scale_.copy_block / scale_.sector * scale_.sector);
    scale_.first_jump = std::max<std::uint64_t>(scale_.sector, scale_.first_jump);
    scale_.max_jump = std::max(scale_.first_jump, scale_.max_jump);
}

RescueEnd RescuePasses::run(const Writer& write, const Stop& stop, const Progress& progress) {
    write_ = &write;
    stop_ = &stop;
    progress_ = &progress;
    end_ = RescueEnd::Finished;
    earlier_.clear();
    remember_map();
    if (!map_.blocks_with(BlockStatus::NonTried).empty()) {
        map_.phase = BlockStatus::NonTried;
        map_.pass = 1;
        copy_forward();
        if (!stopped()) {
            map_.pass = 2;
            copy_backward();
        }
        // What the jumps left between two failed reads lies inside a bad area: trimmed with it.
        if (!stopped())
            for (const auto& b : map_.blocks_with(BlockStatus::NonTried))
                map_.set(b.pos, b.size, BlockStatus::NonTrimmed);
    }
    if (!stopped()) {
        map_.phase = BlockStatus::NonTrimmed;
        map_.pass = 1;
        trim();
    }
    if (!stopped()) {
        map_.phase = BlockStatus::NonScraped;
        map_.pass = 1;
        sector_pass(BlockStatus::NonScraped);
    }
    for (int r = 1; r <= scale_.retries && !stopped(); ++r) {
        map_.phase = BlockStatus::BadSector;
        map_.pass = r;
        sector_pass(BlockStatus::BadSector);
    }
    if (!stopped()) {
        map_.phase = BlockStatus::Finished;
        map_.current_pos = map_.size();
    }
    if (end_ == RescueEnd::SourceGone) forget_recent_failures();
    earlier_.clear();
    write_ = nullptr;
    stop_ = nullptr;
    progress_ = nullptr;
    return end_;
}

void RescuePasses::remember_map() {
    const auto now = std::chrono::steady_clock::now();
    if (!earlier_.empty() && now - earlier_.back().first < kMapCopyInterval) return;
    earlier_.emplace_back(now, map_);
    // One copy older than the window is all that is looked back to.
    while (earlier_.size() > 1 && now - earlier_[1].first >= kBelievedBefore) earlier_.pop_front();
}

void RescuePasses::forget_recent_failures() {
    const auto now = std::chrono::steady_clock::now();
    // The newest copy from before the window, or the map as the run began.
    const RescueMap* before = &earlier_.front().second;
    for (const auto& [at, copy] : earlier_)
        if (now - at >= kBelievedBefore) before = &copy;
    for (const auto& b : map_.blocks()) {
        if (!is_failure(b.status)) continue;
        for (const auto& untried : before->blocks_with(BlockStatus::NonTried, b.pos, b.pos + b.size))
            map_.set(untried.pos, untried.size, BlockStatus::NonTried);
    }
}

std::uint64_t RescuePasses::read(std::uint64_t pos, std::uint64_t n) {
    if (*stop_ && (*stop_)()) {
        end_ = RescueEnd::Cancelled;
        return 0;
    }
    remember_map();
    map_.current_pos = pos;
    // The request is whole sectors; only the map's last sector may be cut by the source's end.
    const std::uint64_t asked = round_up(n, scale_.sector);
    if (buffer_.size() < asked) buffer_.resize(asked);
    std::fill(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(asked), std::uint8_t{0});
    const auto r = source_.read(base_ + pos, std::span(buffer_.data(), asked));
    pacer_.record(r.bytes_read, r.elapsed_us);
    if (r.error && os::read_error_means_source_gone(r.error->os_error)) {
        end_ = RescueEnd::SourceGone;
        gone_error_ = r.error->os_error;
        return 0;
    }
    // A read cut short by interrupt_reads() says nothing of the sectors: the job is stopping.
    if (r.error && os::read_error_is_interruption(r.error->os_error)) {
        end_ = RescueEnd::Cancelled;
        return 0;
    }
    std::uint64_t good = std::min<std::uint64_t>(r.bytes_read, asked);
    // Bytes of a failed request are kept only in the whole sectors it reports read; a short read
    // without error is the end of the source, and what lies beyond it cannot be read.
    if (r.error) good = good / scale_.sector * scale_.sector;
    good = std::min(good, n);
    if (good > 0) {
        if (!(*write_)(pos, buffer_, static_cast<std::size_t>(good))) {
            end_ = RescueEnd::WriteFailed;
            return 0;
        }
        map_.set(pos, good, BlockStatus::Finished);
        bytes_read_ += good;
    }
    return good;
}

void RescuePasses::copy_forward() {
    for (const auto& b : map_.blocks_with(BlockStatus::NonTried)) {
        std::uint64_t jump = scale_.first_jump;
        for (std::uint64_t pos = b.pos, end = b.pos + b.size; pos < end && !stopped();) {
            std::uint64_t n = std::min(end, pos - pos % scale_.copy_block + scale_.copy_block) - pos;
            if (scale_.paced) n = std::min(n, pacer_.next_size());
            const std::uint64_t good = read(pos, n);
            if (stopped()) break;
            if (progress_ && *progress_) (*progress_)(map_);
            if (good == n) {
                jump = scale_.first_jump;
                pos += n;
                continue;
            }
            failed(pos + good, pos + n);
            // Jump ahead, whole copy blocks; what is jumped over stays untried.
            pos = std::min(end, round_up(pos + n + jump, scale_.copy_block));
            jump = std::min(scale_.max_jump, jump * 2);
        }
        if (stopped()) return;
    }
}

void RescuePasses::copy_backward() {
    auto blocks = map_.blocks_with(BlockStatus::NonTried);
    for (auto it = blocks.rbegin(); it != blocks.rend() && !stopped(); ++it) {
        std::uint64_t jump = scale_.first_jump;
        for (std::uint64_t end = it->pos + it->size; end > it->pos && !stopped();) {
            std::uint64_t start = std::max(it->pos, (end - 1) / scale_.copy_block * scale_.copy_block);
            if (scale_.paced && end - start > pacer_.next_size())
                start = std::max(start, (end - pacer_.next_size()) / scale_.sector * scale_.sector);
            const std::uint64_t n = end - start;
            const std::uint64_t good = read(start, n);
            if (stopped()) break;
            if (progress_ && *progress_) (*progress_)(map_);
            if (good == n) {
                jump = scale_.first_jump;
                end = start;
                continue;
            }
            failed(start + good, end);
            end = start > it->pos + jump ? (start - jump) / scale_.copy_block * scale_.copy_block : it->pos;
            end = std::max(end, it->pos);
            jump = std::min(scale_.max_jump, jump * 2);
        }
    }
}

void RescuePasses::failed(std::uint64_t from, std::uint64_t to) {
    map_.set(from, to - from, BlockStatus::NonTrimmed);
    cuts_.insert(from);
    cuts_.insert(to);
}

void RescuePasses::trim() {
    // Neighbouring failed reads merge in the map, but each may hold a bad area of its own with
    // readable sectors between: each is trimmed on its own.
    std::vector<MapBlock> pieces;
    for (const auto& b : map_.blocks_with(BlockStatus::NonTrimmed)) {
        std::uint64_t from = b.pos;
        for (auto it = cuts_.upper_bound(b.pos); it != cuts_.end() && *it < b.pos + b.size; ++it) {
            pieces.push_back({from, *it - from, BlockStatus::NonTrimmed});
            from = *it;
        }
        pieces.push_back({from, b.pos + b.size - from, BlockStatus::NonTrimmed});
    }
    cuts_.clear();
    for (const auto& piece : pieces) trim(piece);
}

void RescuePasses::trim(const MapBlock& b) {
    const std::uint64_t s = scale_.sector;
    {
        std::uint64_t left = b.pos;
        std::uint64_t right = b.pos + b.size;
        // From the left end inward, up to the first sector that fails.
        while (left < right && !stopped()) {
            const std::uint64_t n = std::min(s, right - left);
            const std::uint64_t good = read(left, n);
            if (stopped()) return;
            if (progress_ && *progress_) (*progress_)(map_);
            if (good < n) {
                map_.set(left + good, n - good, BlockStatus::BadSector);
                left += n;
                break;
            }
            left += n;
        }
        // From the right end inward, up to the first sector that fails.
        while (right > left && !stopped()) {
            const std::uint64_t start = std::max(left, (right - 1) / s * s);
            const std::uint64_t n = right - start;
            const std::uint64_t good = read(start, n);
            if (stopped()) return;
            if (progress_ && *progress_) (*progress_)(map_);
            if (good < n) {
                map_.set(start + good, n - good, BlockStatus::BadSector);
                right = start;
                break;
            }
            right = start;
        }
        if (stopped()) return;
        map_.set(left, right - left, BlockStatus::NonScraped);
    }
}

void RescuePasses::sector_pass(BlockStatus from) {
    const std::uint64_t s = scale_.sector;
    for (const auto& b : map_.blocks_with(from)) {
        for (std::uint64_t pos = b.pos, end = b.pos + b.size; pos < end;) {
            const std::uint64_t n = std::min(s - pos % s, end - pos);
            const std::uint64_t good = read(pos, n);
            if (stopped()) return;
            if (good < n) map_.set(pos + good, n - good, BlockStatus::BadSector);
            if (progress_ && *progress_) (*progress_)(map_);
            pos += n;
        }
    }
}

}  // namespace tarnvik::dal
