/*
 * Tells whether a range of clusters touches one in use without testing each bit. The constructor
 * stores a running count of non-zero bytes at each block boundary. A query tests the loose bits
 * and bytes at both ends and compares two counts for the whole blocks between.
 */
#include "scan/NtfsClusterBitmap.h"

#include <algorithm>

namespace tarnvik::scan {

NtfsClusterBitmap::NtfsClusterBitmap(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    std::uint64_t nonzero = 0;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i % kBlockBytes == 0) nonzero_before_.push_back(nonzero);
        nonzero += bytes_[i] != 0;
    }
    nonzero_before_.push_back(nonzero);
}

bool NtfsClusterBitmap::any_in_use(std::uint64_t first, std::uint64_t count) const {
    if (count == 0) return false;
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes_.size()) * 8;
    if (first >= bits || count > bits - first) return true;
    const std::uint64_t end = first + count;
    std::uint64_t k = first;
    // Clusters 5003 to 15002 take bits to 5007, bytes 626 to 1023, block 2 by its counts, bytes
    // 1536 to 1874, then bits 15000 to 15002.
    for (; k < end && k % 8 != 0; ++k)
        if (bit(k)) return true;
    std::uint64_t byte = k / 8;
    const std::uint64_t end_byte = end / 8;
    for (; byte < end_byte && byte % kBlockBytes != 0; ++byte)
        if (bytes_[byte]) return true;
    const std::uint64_t blocks_end = end_byte - end_byte % kBlockBytes;
    if (byte < blocks_end) {
        if (nonzero_before_[blocks_end / kBlockBytes] != nonzero_before_[byte / kBlockBytes]) return true;
        byte = blocks_end;
    }
    for (; byte < end_byte; ++byte)
        if (bytes_[byte]) return true;
    // The max keeps k from stepping back before first when the range lies within one byte.
    for (k = std::max(k, end_byte * 8); k < end; ++k)
        if (bit(k)) return true;
    return false;
}

}  // namespace tarnvik::scan
