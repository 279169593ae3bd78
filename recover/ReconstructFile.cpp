#include "recover/ReconstructFile.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "recover/ReadOrZero.h"

namespace tarnvik::recover {
namespace {

constexpr std::uint64_t kChunk = 1024 * 1024;

}  // namespace

RecoverResult reconstruct_file(dal::IBlockSource& source, const scan::ScanEntry& entry,
                               const std::string& target_path, ConfirmationToken token,
                               const ProgressCallback& progress, target::WriteMode mode) {
    RecoverResult result;
    result.expected_bytes = entry.size;
    if (!gate_admits(token, target_path)) {
        result.status = OperationStatus::Denied;
        result.message = "Recovery denied: no valid confirmation token.";
        return result;
    }
    if (entry.extents.empty() && entry.size > 0) {
        result.message = "No source extents to reconstruct the file.";
        return result;
    }
    target::FileTarget file(target_path, std::move(token), mode);
    if (!file.is_open()) {
        result.message = file.error();
        return result;
    }

    const std::uint64_t sector = alignment_of(source);
    // Chunks end on sector boundaries, so the covering read of a chunk is at most one chunk.
    const std::uint64_t chunk = std::max(sector, kChunk / sector * sector);
    std::vector<std::uint8_t> buffer;
    std::vector<std::uint8_t> scratch;
    std::uint64_t remaining = entry.size;

    for (const auto& extent : entry.extents) {
        if (remaining == 0) break;
        const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
        const std::uint64_t end = extent.sparse ? extent.length
                                                : (extent.offset > limit - extent.length ? limit
                                                                                         : extent.offset + extent.length);
        std::uint64_t pos = extent.sparse ? 0 : extent.offset;
        while (pos < end && remaining > 0) {
            const std::uint64_t chunk_end = std::min(end, pos - pos % sector + chunk);
            const std::uint64_t n = chunk_end - pos;
            buffer.resize(n);
            if (extent.sparse) std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
            else read_or_zero(source, pos, buffer, scratch);
            const std::uint64_t w = std::min(n, remaining);
            if (!file.write(buffer.data(), w)) {
                result.message = file.error();
                return result;
            }
            remaining -= w;
            pos = chunk_end;
            if (progress) progress(entry.size - remaining, entry.size);
        }
    }

    if (!file.finish()) {
        result.message = file.error();
        return result;
    }
    result.bytes_written = entry.size - remaining;
    if (remaining > 0) {
        result.message = "Incomplete: source extents shorter than the file size.";
        return result;
    }
    result.status = OperationStatus::Success;
    return result;
}

}  // namespace tarnvik::recover
