#include "scan/BackupBootSectorSource.h"

#include <algorithm>

namespace tarnvik::scan {

dal::ReadResult BackupBootSectorSource::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (offset >= length_) return volume_.read(offset, buffer);
    // The part inside the copied region from the copy, the rest from the volume.
    const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length_ - offset));
    dal::ReadResult first = volume_.read(backup_offset_ + offset, buffer.first(head));
    if (first.error || first.bytes_read < head || head == buffer.size()) return first;
    dal::ReadResult rest = volume_.read(length_, buffer.subspan(head));
    rest.bytes_read += first.bytes_read;
    rest.elapsed_us += first.elapsed_us;
    return rest;
}

}  // namespace tarnvik::scan
