#include "deep/PieceCacheSource.h"

#include <cstring>

namespace tarnvik::scan {

const std::uint8_t* PieceCacheSource::held(std::uint64_t offset, std::uint64_t length) const {
    const std::uint64_t sector = source_.geometry().logical_sector_size;
    // Requests outside the read contract get the source's own answer.
    const bool aligned = sector != 0 && offset % sector == 0 && length % sector == 0;
    if (!aligned || length == 0 || offset < pipeline_.first()) return nullptr;
    const std::uint64_t index = (offset - pipeline_.first()) / pipeline_.piece_size();
    const SweptPiece* piece = pipeline_.ready(static_cast<std::size_t>(index));
    if (piece && piece->clean && offset - piece->offset <= piece->length &&
        length <= piece->length - (offset - piece->offset))
        return piece->data.bytes.data() + (offset - piece->offset);
    return nullptr;
}

dal::ReadResult PieceCacheSource::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (const std::uint8_t* at = held(offset, buffer.size())) {
        std::memcpy(buffer.data(), at, buffer.size());
        dal::ReadResult r;
        r.bytes_read = buffer.size();
        return r;
    }
    return source_.read(offset, buffer);
}

}  // namespace tarnvik::scan
