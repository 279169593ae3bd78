/*
 * Rebuilds a file's bytes from its extents. One walk, collect, decides how much of each extent
 * counts and fills the sparse ones; each overload supplies only the way to fetch a stored range,
 * from a block source or from an image in memory. A range that can't be had in full ends the walk
 * with nullopt, dropping what was gathered.
 */
#include "tests/support/ReadBack.h"

#include <algorithm>
#include <limits>

namespace tarnvik::testkit {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The walk both overloads share. append(offset, n, out) adds the n bytes at offset to out, or
// returns false when they cannot all be had; n > 0 and offset + n does not overflow.
template <typename Append>
std::optional<Bytes> collect(const scan::ScanEntry& entry, Append&& append) {
    Bytes out;
    for (const scan::Extent& x : scan::data_extents(entry)) {
        if (out.size() >= entry.size) break;
        // For size 700 and extents of 500 and 1000 bytes, the second gives 200.
        const std::uint64_t n = std::min<std::uint64_t>(x.length, entry.size - out.size());
        if (n == 0) continue;
        // Tested before the offset is looked at, so a sparse extent may carry any offset.
        if (x.sparse) {
            out.insert(out.end(), n, 0);
        } else if (n > std::numeric_limits<std::uint64_t>::max() - x.offset || !append(x.offset, n, out)) {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

std::optional<Bytes> read_back(dal::IBlockSource& source, const scan::ScanEntry& entry) {
    const std::uint64_t sector = source.geometry().logical_sector_size ? source.geometry().logical_sector_size : 512;
    Bytes covering;
    return collect(entry, [&](std::uint64_t offset, std::uint64_t n, Bytes& out) {
        const std::uint64_t first = offset / sector * sector;
        const std::uint64_t end = offset + n;
        // Rounding end up to a sector could wrap past the 64-bit maximum.
        if (end > std::numeric_limits<std::uint64_t>::max() - sector) return false;
        // For 10 bytes at 9990 with 512-byte sectors, first is 9728 and the end rounds up to
        // 10240, so one sector is read.
        covering.assign((end + sector - 1) / sector * sector - first, 0);
        const dal::ReadResult r = source.read(first, covering);
        // A short read is enough if it reaches end: a 10000-byte source returns 272 bytes here,
        // just what is needed.
        if (!r.ok() || r.bytes_read < end - first) return false;
        const auto from = covering.begin() + static_cast<std::ptrdiff_t>(offset - first);
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(n));
        return true;
    });
}

std::optional<Bytes> read_back(const Bytes& image, const scan::ScanEntry& entry) {
    return collect(entry, [&](std::uint64_t offset, std::uint64_t n, Bytes& out) {
        // Compared by subtraction, so that offset + n is never formed out of range.
        if (offset > image.size() || n > image.size() - offset) return false;
        const auto from = image.begin() + static_cast<std::ptrdiff_t>(offset);
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(n));
        return true;
    });
}

}  // namespace tarnvik::testkit
