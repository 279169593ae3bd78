#include "deep/CarveReader.h"

#include <algorithm>
#include <limits>

#include "deep/ByteSearch.h"

namespace tarnvik::scan {

CarveReader::CarveReader(dal::IBlockSource& source, std::uint32_t sector_size, const HeldBytes* held)
    : source_(source), sector_size_(sector_size ? sector_size : 512), held_(held) {}

CarveReader::~CarveReader() = default;

std::unique_ptr<PageAlignedBytes> CarveReader::lend() {
    if (spare_.empty()) return std::make_unique<PageAlignedBytes>();
    auto buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

void CarveReader::take_back(std::unique_ptr<PageAlignedBytes> buffer) { spare_.push_back(std::move(buffer)); }

CarveReader::View::~View() {
    if (buffer_) reader_.take_back(std::move(buffer_));
}

void CarveReader::View::read(std::uint64_t offset, std::uint64_t length) {
    failed_ = false;
    error_code_ = 0;
    bytes_ = {};
    const std::uint64_t sector = reader_.sector_size_;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (length == 0) return;
    // The aligned end must stay representable; such a range lies beyond any source anyway.
    if (offset > kMax - length || offset + length > kMax - (sector - 1)) {
        failed_ = true;
        return;
    }
    const std::uint64_t head = offset % sector;
    const std::uint64_t aligned_start = offset - head;
    const std::uint64_t aligned_length = (offset + length + sector - 1) / sector * sector - aligned_start;
    if (reader_.held_) {
        const auto stretch = reader_.held_->held(aligned_start, aligned_length);
        if (stretch.size() == aligned_length) {
            // A whole read of the range: every requested byte is usable.
            bytes_ = stretch.subspan(static_cast<std::size_t>(head), static_cast<std::size_t>(length));
            return;
        }
        // Held in several stretches: the source copies them together below.
    }
    if (!buffer_) buffer_ = reader_.lend();
    // The memory only grows; bytes beyond what the source delivers are never shown, so it is
    // not cleared before each read.
    if (buffer_->size() < aligned_length) buffer_->resize(static_cast<std::size_t>(aligned_length));
    const dal::ReadResult r = reader_.source_.read(aligned_start,
                                                   std::span<std::uint8_t>(buffer_->data(),
                                                                           static_cast<std::size_t>(aligned_length)));
    if (r.error) {
        failed_ = true;
        error_code_ = r.error->os_error;
    }
    const std::uint64_t delivered = std::min(r.bytes_read, aligned_length);
    const std::uint64_t usable = delivered > head ? std::min(delivered - head, length) : 0;
    bytes_ = {buffer_->data() + head, static_cast<std::size_t>(usable)};
}

std::optional<std::uint64_t> CarveReader::find_held(std::uint64_t offset, std::uint64_t length,
                                                    std::span<const std::uint8_t> pattern, bool& held) {
    held = false;
    const std::uint64_t f = pattern.size();
    const std::uint64_t sector = sector_size_;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (!held_ || f == 0 || length == 0 || offset > kMax - length || offset + length > kMax - (sector - 1))
        return std::nullopt;
    const std::uint64_t aligned_start = offset - offset % sector;
    const std::uint64_t aligned_end = (offset + length + sector - 1) / sector * sector;
    auto stretch = held_->held(aligned_start, aligned_end - aligned_start);
    if (stretch.empty()) return std::nullopt;
    held = true;
    const std::uint64_t end = offset + length;
    // The stretches one after the other, cut to [offset, end); a match across the boundary of
    // two is looked for in seam_: the last f - 1 bytes before it and the first f - 1 after it.
    seam_.clear();
    std::uint64_t at = aligned_start;  // where stretch starts
    while (true) {
        // A stretch may end before offset (the sector's head) and leave nothing to search.
        const std::uint64_t to = std::min(at + stretch.size(), end);
        const std::uint64_t from = std::min(std::max(at, offset), to);
        const auto part = stretch.subspan(static_cast<std::size_t>(from - at), static_cast<std::size_t>(to - from));
        if (!seam_.empty()) {
            const std::uint64_t carried = seam_.size();
            seam_.insert(seam_.end(), part.begin(),
                         part.begin() + static_cast<std::ptrdiff_t>(std::min(f - 1, part.size())));
            const std::size_t i = first_occurrence(seam_, pattern);
            if (i < seam_.size()) return from - carried + i;
            seam_.resize(static_cast<std::size_t>(carried));
        }
        const std::size_t i = first_occurrence(part, pattern);
        if (i < part.size()) return from + i;
        if (to >= end) return std::nullopt;
        // Carry the last f - 1 bytes searched so far (fewer when there are not so many).
        const std::size_t keep = static_cast<std::size_t>(std::min(f - 1, part.size()));
        seam_.insert(seam_.end(), part.end() - static_cast<std::ptrdiff_t>(keep), part.end());
        if (seam_.size() > f - 1) seam_.erase(seam_.begin(), seam_.end() - static_cast<std::ptrdiff_t>(f - 1));
        at += stretch.size();
        stretch = held_->held(at, aligned_end - at);
        if (stretch.empty()) {
            // The memory answered the whole range but not its rest: the caller reads it instead.
            held = false;
            return std::nullopt;
        }
    }
}

}  // namespace tarnvik::scan
