/*
 * Collects the start of a file by walking its data extents in order and appending each one's share
 * to a buffer. Each share is first laid down as zeros, then overwritten piece by piece from the
 * source unless the extent is sparse.
 */
#include "operations/LeadingBytes.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

#include "dal/ReadOrZero.h"

namespace tarnvik::operations {
namespace {

constexpr std::uint64_t kPiece = 1024 * 1024;

}  // namespace

std::vector<std::uint8_t> read_leading_bytes(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                             std::uint64_t limit, const std::function<bool()>& stop) {
    std::uint64_t wanted = std::min(limit, entry.size);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(wanted);
    std::vector<std::uint8_t> scratch;
    for (const auto& extent : scan::data_extents(entry)) {
        if (wanted == 0) break;
        // With 100 bytes wanted and extents of 60 and 80, the takes are 60 and 40.
        const std::uint64_t take = std::min(wanted, extent.length);
        const std::size_t start = bytes.size();
        bytes.resize(start + take, 0);  // sparse extents stay zeros
        if (!extent.sparse) {
            // Positions past the end of the address space cannot be read; they stay zeros.
            const std::uint64_t addressable = std::numeric_limits<std::uint64_t>::max() - extent.offset;
            // The bound on done keeps extent.offset + done from wrapping round to the start of the
            // source.
            for (std::uint64_t done = 0; done < take && done <= addressable;) {
                if (stop && stop()) {
                    // Cuts off the zeros laid down for pieces not yet read, so they cannot pass
                    // for content.
                    bytes.resize(start + done);
                    return bytes;
                }
                const std::uint64_t piece = std::min(kPiece, take - done);
                dal::read_or_zero(source, extent.offset + done, std::span(bytes.data() + start + done, piece), scratch,
                                  SIZE_MAX, stop);
                done += piece;
            }
        }
        wanted -= take;
    }
    return bytes;
}

}  // namespace tarnvik::operations
