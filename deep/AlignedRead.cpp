/*
 * Widens a byte range to sector boundaries, issues one read for it, then shifts the wanted bytes
 * to the front of the same buffer and trims the rest. The retry form repeats that whole step, and
 * the by-value forms wrap the ones that fill a caller's result.
 */
#include "deep/AlignedRead.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tarnvik::scan {

void read_aligned(dal::IBlockSource& source, std::uint64_t offset, std::uint64_t length, std::uint32_t sector_size,
                  AlignedRead& out) {
    out.failed = false;
    out.error_code = 0;
    out.bytes.clear();
    const std::uint64_t sector = sector_size ? sector_size : 512;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (length == 0) return;
    // The aligned end must stay representable; such a range lies beyond any source anyway.
    if (offset > kMax - length || offset + length > kMax - (sector - 1)) {
        // Refused before the source is touched, so error_code stays 0.
        out.failed = true;
        return;
    }
    // With 512-byte sectors, offset 1000 and length 100 give head 488 and a read of [512, 1536).
    const std::uint64_t head = offset % sector;
    const std::uint64_t aligned_start = offset - head;
    const std::uint64_t aligned_end = (offset + length + sector - 1) / sector * sector;
    out.bytes.assign(static_cast<std::size_t>(aligned_end - aligned_start), 0);
    const dal::ReadResult r = source.read(aligned_start, std::span<std::uint8_t>(out.bytes));
    if (r.error) {
        out.failed = true;
        out.error_code = r.error->os_error;
    }
    const std::uint64_t delivered = std::min<std::uint64_t>(r.bytes_read, out.bytes.size());
    // The head counts as delivered but is not wanted: in that example a short read of 512 bytes
    // leaves 24 usable. The comparison keeps the unsigned subtraction from wrapping.
    const std::uint64_t usable = delivered > head ? std::min(delivered - head, length) : 0;
    if (head > 0 && usable > 0)
        std::memmove(out.bytes.data(), out.bytes.data() + head, static_cast<std::size_t>(usable));
    out.bytes.resize(static_cast<std::size_t>(usable));
}

AlignedRead read_aligned(dal::IBlockSource& source, std::uint64_t offset, std::uint64_t length,
                         std::uint32_t sector_size) {
    AlignedRead out;
    read_aligned(source, offset, length, sector_size, out);
    return out;
}

void read_aligned_with_retries(dal::IBlockSource& source, std::uint64_t offset, std::uint64_t length,
                               std::uint32_t sector_size, std::int32_t retries, AlignedRead& out) {
    // Needed for a negative count, which returns before read_aligned could clear a reused result.
    out.bytes.clear();
    out.failed = false;
    out.error_code = 0;
    if (retries < 0) return;
    // Widened first, since adding 1 to the largest 32-bit count would overflow.
    const std::int64_t attempts = static_cast<std::int64_t>(retries) + 1;
    for (std::int64_t attempt = 0; attempt < attempts; ++attempt) {
        read_aligned(source, offset, length, sector_size, out);
        if (!out.failed) break;
    }
}

AlignedRead read_aligned_with_retries(dal::IBlockSource& source, std::uint64_t offset, std::uint64_t length,
                                      std::uint32_t sector_size, std::int32_t retries) {
    AlignedRead out;
    read_aligned_with_retries(source, offset, length, sector_size, retries, out);
    return out;
}

}  // namespace tarnvik::scan
