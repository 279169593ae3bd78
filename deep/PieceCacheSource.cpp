#include "deep/PieceCacheSource.h"

#include <cstring>

namespace tarnvik::scan {

dal::ReadResult PieceCacheSource::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    const std::uint64_t length = buffer.size();
    const std::uint64_t sector = source_.geometry().logical_sector_size;
    // Requests outside the read contract get the source's own answer.
    const bool aligned = sector != 0 && offset % sector == 0 && length % sector == 0;
    if (aligned && length > 0 && offset >= pipeline_.first()) {
        const std::uint64_t index = (offset - pipeline_.first()) / pipeline_.piece_size();
        const SweptPiece* piece = pipeline_.ready(static_cast<std::size_t>(index));
        if (piece && piece->clean && offset - piece->offset <= piece->length &&
            length <= piece->length - (offset - piece->offset)) {
            std::memcpy(buffer.data(), piece->data.bytes.data() + (offset - piece->offset), buffer.size());
            dal::ReadResult r;
            r.bytes_read = length;
            return r;
        }
    }
    // Paced, and stopped with the sweep.
    return aligned ? pipeline_.read_outside(offset, buffer) : source_.read(offset, buffer);
}

}  // namespace tarnvik::scan
