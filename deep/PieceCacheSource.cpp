#include "deep/PieceCacheSource.h"

#include <cstring>

namespace tarnvik::scan {

std::span<const std::uint8_t> PieceCacheSource::held(std::uint64_t offset, std::uint64_t length) const {
    const std::uint64_t sector = source_.geometry().logical_sector_size;
    // Requests outside the read contract get the source's own answer.
    const bool aligned = sector != 0 && offset % sector == 0 && length % sector == 0;
    if (!aligned || length == 0 || offset < pipeline_.first()) return {};
    const std::uint64_t size = pipeline_.piece_size();
    std::size_t index = static_cast<std::size_t>((offset - pipeline_.first()) / size);
    std::span<const std::uint8_t> first;
    // Every piece the range touches must be held and clean; a range across pieces is answered
    // only where the pieces start on whole sectors, so that its rest can be asked for.
    for (std::uint64_t at = offset, left = length; left > 0; ++index) {
        const SweptPiece* piece = pipeline_.ready(index);
        if (!piece || !piece->clean || at < piece->offset || at - piece->offset >= piece->length) return {};
        const std::uint64_t in = at - piece->offset;
        const std::uint64_t take = std::min(left, piece->length - in);
        if (first.empty()) first = {piece->data.bytes.data() + in, static_cast<std::size_t>(take)};
        at += take;
        left -= take;
        if (left > 0 && (size % sector != 0 || at % sector != 0)) return {};
    }
    return first;
}

dal::ReadResult PieceCacheSource::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    auto stretch = held(offset, buffer.size());
    if (stretch.empty()) return read_from_source(offset, buffer);
    for (std::size_t done = 0;;) {
        std::memcpy(buffer.data() + done, stretch.data(), stretch.size());
        done += stretch.size();
        if (done == buffer.size()) break;
        stretch = held(offset + done, buffer.size() - done);
        if (stretch.empty()) return read_from_source(offset, buffer);  // cannot happen: the range was held
    }
    dal::ReadResult r;
    r.bytes_read = buffer.size();
    return r;
}

dal::ReadResult PieceCacheSource::read_from_source(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    const std::uint64_t sector = source_.geometry().logical_sector_size;
    const bool aligned = sector != 0 && offset % sector == 0 && buffer.size() % sector == 0;
    // Paced, and stopped with the sweep.
    return aligned ? pipeline_.read_outside(offset, buffer) : source_.read(offset, buffer);
}

}  // namespace tarnvik::scan
