#include "deep/CarveReader.h"

#include <algorithm>
#include <limits>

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
    if (reader_.held_)
        if (const std::uint8_t* at = reader_.held_->held(aligned_start, aligned_length)) {
            // A whole read of the range: every requested byte is usable.
            bytes_ = {at + head, static_cast<std::size_t>(length)};
            return;
        }
    if (!buffer_) buffer_ = reader_.lend();
    // The memory only grows; bytes beyond what the source delivers are never shown, so it is
    // not cleared before each read.
    if (buffer_->size() < aligned_length) buffer_->resize(static_cast<std::size_t>(aligned_length));
    const dal::ReadResult r =
        reader_.source_.read(aligned_start, std::span<std::uint8_t>(buffer_->data(), static_cast<std::size_t>(aligned_length)));
    if (r.error) {
        failed_ = true;
        error_code_ = r.error->os_error;
    }
    const std::uint64_t delivered = std::min(r.bytes_read, aligned_length);
    const std::uint64_t usable = delivered > head ? std::min(delivered - head, length) : 0;
    bytes_ = {buffer_->data() + head, static_cast<std::size_t>(usable)};
}

}  // namespace tarnvik::scan
