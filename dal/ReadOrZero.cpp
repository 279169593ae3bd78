#include "dal/ReadOrZero.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dal/RescuePasses.h"
#include "os/ReadErrors.h"

namespace tarnvik::dal {
namespace {

// The passes at the scale of one request: copy reads of a sixteenth of it, jumps up to a quarter.
RescueScale scale_for_request(std::uint64_t length, std::uint32_t sector) {
    RescueScale s;
    s.sector = sector;
    s.copy_block = std::max<std::uint64_t>(sector, (length / 16 + sector - 1) / sector * sector);
    s.first_jump = s.copy_block;
    s.max_jump = std::max(s.copy_block, length / 4 / sector * sector);
    s.retries = 0;
    return s;
}

// Fills buf, whose byte 0 is source byte start (sector-aligned), from the source's
// [start, start + readable); the rest of buf is past the source's end. Sets outcome.lost to the
// bytes of [from, to) of buf that are not read, and appends where they lie to lost_areas when it
// is given. A source found gone, or a stop, ends the reading: the outcome says so (and, for a
// stop, what was not read by then is lost).
void read_covering(IBlockSource& source, std::uint64_t start, std::span<std::uint8_t> buf, std::uint64_t readable,
                   std::uint32_t sector, std::uint64_t from, std::uint64_t to, std::vector<ReadFailure>* lost_areas,
                   const std::function<bool()>& stop, ZeroFilledRead& outcome) {
    std::fill(buf.begin(), buf.end(), std::uint8_t{0});
    const auto overlap = [&](std::uint64_t a, std::uint64_t b) {
        const std::uint64_t lo = std::max(a, from), hi = std::min(b, to);
        if (hi <= lo) return std::uint64_t{0};
        if (lost_areas) {
            if (!lost_areas->empty() && lost_areas->back().offset + lost_areas->back().length == start + lo)
                lost_areas->back().length += hi - lo;
            else lost_areas->push_back({start + lo, hi - lo});
        }
        return hi - lo;
    };
    if (readable == 0) {
        outcome.lost = overlap(readable, buf.size());
        return;
    }
    const std::uint64_t asked = (readable + sector - 1) / sector * sector;
    auto r = source.read(start, buf.subspan(0, asked));
    outcome.elapsed_us = r.elapsed_us;
    if (!r.error && r.bytes_read >= readable) {
        outcome.lost = overlap(readable, buf.size());
        return;
    }
    if (r.error && os::read_error_means_source_gone(r.error->os_error)) {
        outcome.gone = true;
        outcome.gone_error = r.error->os_error;
        return;
    }
    if (r.error && os::read_error_is_interruption(r.error->os_error)) {
        outcome.stopped = true;
        outcome.lost = overlap(0, buf.size());
        return;
    }

    // Keep the whole sectors the failed request did read, and rescue the rest.
    std::uint64_t good = std::min<std::uint64_t>(r.bytes_read, readable);
    if (r.error) good = good / sector * sector;
    std::fill(buf.begin() + static_cast<std::ptrdiff_t>(good), buf.end(), std::uint8_t{0});
    RescueMap map(readable);
    map.set(0, good, BlockStatus::Finished);
    RescuePasses passes(source, map, start, scale_for_request(readable, sector));
    const auto end = passes.run(
        [&](std::uint64_t pos, PageAlignedBytes& bytes, std::size_t n) {
            std::memcpy(buf.data() + pos, bytes.data(), n);
            return true;
        },
        stop);
    if (end == RescueEnd::SourceGone) {
        outcome.gone = true;
        outcome.gone_error = passes.gone_error();
        return;
    }
    // Stopped, the sectors not read yet stay zeros and count as not read.
    outcome.stopped = end == RescueEnd::Cancelled;
    std::uint64_t lost = 0;
    for (const auto& b : map.blocks())
        if (b.status != BlockStatus::Finished) lost += overlap(b.pos, b.pos + b.size);
    outcome.lost = lost + overlap(readable, buf.size());
}

ZeroFilledRead read_aligned_or_zero(IBlockSource& source, std::uint64_t offset, std::span<std::uint8_t> out,
                                    std::vector<std::uint8_t>& scratch, std::size_t counted,
                                    std::vector<ReadFailure>* lost_areas, const std::function<bool()>& stop) {
    ZeroFilledRead outcome;
    if (out.empty()) return outcome;
    counted = std::min(counted, out.size());
    const std::uint64_t sector = alignment_of(source);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t size = source.geometry().size_bytes;
    if (offset > kMax - out.size() || offset + out.size() > kMax - sector || offset >= size) {
        // Nothing of it lies on the source.
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        if (lost_areas && counted > 0) lost_areas->push_back({offset, counted});
        outcome.lost = counted;
        return outcome;
    }
    const std::uint64_t start = offset - offset % sector;
    const std::uint64_t end = offset + out.size();
    const std::uint64_t covering_end = (end + sector - 1) / sector * sector;
    const std::uint64_t covering = covering_end - start;
    const std::uint64_t readable = std::min(covering_end, size) - start;
    const auto s = static_cast<std::uint32_t>(sector);
    if (start == offset && covering == out.size()) {
        read_covering(source, start, out, readable, s, 0, counted, lost_areas, stop, outcome);
        return outcome;
    }

    scratch.resize(covering);
    const std::uint64_t from = offset - start;
    read_covering(source, start, std::span(scratch.data(), covering), readable, s, from, from + counted, lost_areas,
                  stop, outcome);
    std::memcpy(out.data(), scratch.data() + from, out.size());
    return outcome;
}

// A source that is gone gave nothing a caller without a stop can count on.
std::uint64_t lost_of(const ZeroFilledRead& outcome, std::size_t counted, std::size_t size) {
    return outcome.gone ? std::min<std::uint64_t>(counted, size) : outcome.lost;
}

}  // namespace

std::uint32_t alignment_of(const IBlockSource& source) {
    const std::uint32_t s = source.geometry().logical_sector_size;
    return s ? s : 512;
}

std::uint64_t read_or_zero(IBlockSource& source, std::uint64_t offset, std::span<std::uint8_t> out,
                           std::vector<std::uint8_t>& scratch, std::size_t counted,
                           const std::function<bool()>& stop) {
    return lost_of(read_aligned_or_zero(source, offset, out, scratch, counted, nullptr, stop), counted, out.size());
}

std::uint64_t read_or_zero(IBlockSource& source, std::uint64_t offset, std::span<std::uint8_t> out,
                           std::vector<std::uint8_t>& scratch, std::vector<ReadFailure>& lost) {
    return lost_of(read_aligned_or_zero(source, offset, out, scratch, SIZE_MAX, &lost, {}), SIZE_MAX, out.size());
}

ZeroFilledRead read_or_zero_until(IBlockSource& source, std::uint64_t offset, std::span<std::uint8_t> out,
                                  std::vector<std::uint8_t>& scratch, std::size_t counted,
                                  const std::function<bool()>& stop) {
    return read_aligned_or_zero(source, offset, out, scratch, counted, nullptr, stop);
}

}  // namespace tarnvik::dal
