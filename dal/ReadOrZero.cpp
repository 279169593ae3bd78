#include "dal/ReadOrZero.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tarnvik::dal {
namespace {

// After this many failed sectors in a row the rest of the request is left as zeros: a wide
// bad region, or a drive that went away, would otherwise cost a read per sector, and on a
// failing drive each of those can take seconds.
constexpr int kMaxConsecutiveFailures = 32;

// Reads buf (whole sectors at a sector-aligned start) and returns the bytes lost to errors.
std::uint64_t read_sectors(IBlockSource& source, std::uint64_t start, std::span<std::uint8_t> buf,
                           std::uint32_t sector) {
    std::fill(buf.begin(), buf.end(), std::uint8_t{0});
    auto r = source.read(start, buf);
    if (!r.error) {
        // A short read is the end of the source: the rest stays zero.
        return 0;
    }
    const std::uint64_t good = std::min<std::uint64_t>(r.bytes_read, buf.size()) / sector * sector;
    std::uint64_t lost = 0;
    int failures = 0;
    for (std::uint64_t at = good; at < buf.size(); at += sector) {
        auto piece = buf.subspan(at, std::min<std::uint64_t>(sector, buf.size() - at));
        std::fill(piece.begin(), piece.end(), std::uint8_t{0});
        if (failures >= kMaxConsecutiveFailures) {
            lost += piece.size();
            continue;
        }
        auto one = source.read(start + at, piece);
        if (one.error) {
            std::fill(piece.begin(), piece.end(), std::uint8_t{0});
            lost += piece.size();
            ++failures;
        } else {
            failures = 0;
            if (one.bytes_read < piece.size()) break;  // end of the source
        }
    }
    return lost;
}

}  // namespace

std::uint32_t alignment_of(const IBlockSource& source) {
    const std::uint32_t s = source.geometry().logical_sector_size;
    return s ? s : 512;
}

std::uint64_t read_or_zero(IBlockSource& source, std::uint64_t offset, std::span<std::uint8_t> out,
                           std::vector<std::uint8_t>& scratch) {
    if (out.empty()) return 0;
    const std::uint64_t sector = alignment_of(source);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t start = offset - offset % sector;
    if (offset > kMax - out.size() || offset + out.size() > kMax - sector) {
        // Nothing can be read at such an offset.
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        return out.size();
    }
    const std::uint64_t end = offset + out.size();
    const std::uint64_t covering_end = (end + sector - 1) / sector * sector;
    const std::uint64_t covering = covering_end - start;
    if (start == offset && covering == out.size()) return read_sectors(source, start, out, sector);

    scratch.resize(covering);
    const std::uint64_t lost = read_sectors(source, start, std::span(scratch.data(), covering), sector);
    std::memcpy(out.data(), scratch.data() + (offset - start), out.size());
    return std::min<std::uint64_t>(lost, out.size());
}

}  // namespace tarnvik::dal
