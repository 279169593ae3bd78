#include "recover/ReconstructFile.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

#include "common/BufferQueue.h"
#include "dal/ReadOrZero.h"

namespace tarnvik::recover {
namespace {

constexpr std::uint64_t kChunk = 1024 * 1024;
constexpr std::size_t kChunksInFlight = 4;

RecoverCode code_for(target::FileTargetError error) {
    switch (error) {
        case target::FileTargetError::None: return RecoverCode::Ok;
        case target::FileTargetError::Denied: return RecoverCode::Denied;
        case target::FileTargetError::InvalidTarget: return RecoverCode::InvalidTarget;
        case target::FileTargetError::NameTaken: return RecoverCode::NameTaken;
        case target::FileTargetError::OpenFailed: return RecoverCode::OpenFailed;
        case target::FileTargetError::WriteFailed: return RecoverCode::WriteFailed;
    }
    return RecoverCode::WriteFailed;
}

RecoverResult& fail(RecoverResult& result, RecoverCode code, std::string message) {
    result.code = code;
    result.message = std::move(message);
    return result;
}

RecoverResult& fail(RecoverResult& result, const target::FileTarget& file) {
    return fail(result, code_for(file.error_code()), file.error());
}

struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::uint64_t write = 0;  // how many of the bytes belong to the file
};

}  // namespace

RecoverResult reconstruct_file(dal::IBlockSource& source, const scan::ScanEntry& entry,
                               const std::string& target_path, safety::ConfirmationToken token,
                               const ProgressCallback& progress, target::WriteMode mode) {
    RecoverResult result;
    result.expected_bytes = entry.size;
    if (!safety::gate_admits(token, target_path)) {
        result.status = safety::OperationStatus::Denied;
        return fail(result, RecoverCode::Denied, "Recovery denied: no valid confirmation token.");
    }
    if (entry.extents.empty() && entry.size > 0)
        return fail(result, RecoverCode::NoSourceExtents, "No source extents to reconstruct the file.");
    target::FileTarget file(target_path, std::move(token), mode);
    if (!file.is_open()) return fail(result, file);

    const std::uint64_t sector = alignment_of(source);
    // Chunks end on sector boundaries, so the covering read of a chunk is at most one chunk.
    const std::uint64_t chunk = std::max(sector, kChunk / sector * sector);
    // A thread reads the chunks in file order while this one writes them.
    std::vector<Chunk> chunks(kChunksInFlight);
    BufferQueue<Chunk> free_chunks, to_write;
    for (auto& c : chunks) free_chunks.push(&c);
    std::uint64_t unreadable = 0;  // the reader's; read after it is joined
    std::thread reader([&] {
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
                Chunk* c = free_chunks.pop();
                if (!c) {  // the writing stopped
                    to_write.close();
                    return;
                }
                const std::uint64_t chunk_end = std::min(end, pos - pos % sector + chunk);
                const std::uint64_t n = chunk_end - pos;
                c->bytes.resize(n);
                if (extent.sparse) std::fill(c->bytes.begin(), c->bytes.end(), std::uint8_t{0});
                else unreadable += std::min(read_or_zero(source, pos, c->bytes, scratch), std::min(n, remaining));
                c->write = std::min(n, remaining);
                remaining -= c->write;
                to_write.push(c);
                pos = chunk_end;
            }
        }
        to_write.close();
    });
    std::uint64_t remaining = entry.size;
    bool failed = false;
    while (Chunk* c = to_write.pop()) {
        if (!file.write(c->bytes.data(), c->write)) {
            failed = true;
            break;
        }
        remaining -= c->write;
        free_chunks.push(c);
        if (progress) progress(entry.size - remaining, entry.size);
    }
    free_chunks.close();
    reader.join();
    result.unreadable_bytes = unreadable;
    if (failed || !file.finish()) return fail(result, file);
    result.bytes_written = entry.size - remaining;
    if (remaining > 0)
        return fail(result, RecoverCode::SourceShort, "Incomplete: source extents shorter than the file size.");
    result.status = safety::OperationStatus::Success;
    return result;
}

}  // namespace tarnvik::recover
