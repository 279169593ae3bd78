#include "recover/ReconstructFile.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "common/BufferQueue.h"
#include "common/Utf8Path.h"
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
    std::uint64_t lost = 0;   // of those, the bytes that could not be read
};

// How much of the file can be written: up to its last byte that lies on the source (or in a
// sparse extent). Bytes beyond that are outside the source, so writing them would only write
// zeros, however large the damaged entry claims the file to be.
std::uint64_t writable_size(const scan::ScanEntry& entry, const std::vector<scan::Extent>& extents,
                            std::uint64_t source_size) {
    std::uint64_t at = 0, last = 0;
    for (const auto& e : extents) {
        if (at >= entry.size) break;
        const std::uint64_t len = std::min(e.length, entry.size - at);
        if (e.sparse) last = at + len;
        else if (e.offset < source_size) last = at + std::min(len, source_size - e.offset);
        at += len;
    }
    return last;
}

std::uint64_t extents_length(const scan::ScanEntry& entry, const std::vector<scan::Extent>& extents) {
    std::uint64_t at = 0;
    for (const auto& e : extents) at += std::min(e.length, entry.size - at);
    return at;
}

// Free bytes where the file will go; the largest value when that cannot be told.
std::uint64_t free_space_for(const std::string& target_path) {
    std::error_code ec;
    const auto folder = utf8_path(target_path).parent_path();
    const auto info = std::filesystem::space(folder.empty() ? std::filesystem::path(".") : folder, ec);
    return ec ? std::numeric_limits<std::uint64_t>::max() : info.available;
}

}  // namespace

RecoverResult reconstruct_file(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& target_path,
                               safety::ConfirmationToken token, const ProgressCallback& progress,
                               target::WriteMode mode, const StopRequest& stop) {
    RecoverResult result;
    result.expected_bytes = entry.size;
    if (!safety::gate_admits(token, target_path))
        return fail(result, RecoverCode::Denied, "Recovery denied: no valid confirmation token.");
    if (entry.extents.empty() && entry.size > 0)
        return fail(result, RecoverCode::NoSourceExtents, "No source extents to reconstruct the file.");
    // Whatever its extents claim, one file never writes more of the source again than the source
    // holds: a crafted volume cannot fill the target through one file either.
    if (entry.repeated_bytes > source.geometry().size_bytes)
        return fail(result, RecoverCode::Repetitive,
                    "Not recovered: " + std::to_string(entry.repeated_bytes) +
                        " of its bytes lie in clusters other files claim too, or that it names twice: more than the "
                        "source holds (" +
                        std::to_string(source.geometry().size_bytes) + " bytes).");
    // Past its valid size a file is zeros, whatever its clusters hold.
    const std::vector<scan::Extent> extents = scan::data_extents(entry);
    const std::uint64_t limit = writable_size(entry, extents, source.geometry().size_bytes);
    const std::uint64_t covered = extents_length(entry, extents);
    if (const std::uint64_t free = free_space_for(target_path); limit > free)
        return fail(result, RecoverCode::NoSpace,
                    "Not enough space: the file needs " + std::to_string(limit) + " bytes, the target has " +
                        std::to_string(free) + " free.");
    target::FileTarget file(target_path, std::move(token), mode);
    if (!file.is_open()) return fail(result, file);

    const std::uint64_t sector = alignment_of(source);
    // Chunks end on sector boundaries, so the covering read of a chunk is at most one chunk.
    const std::uint64_t chunk = std::max(sector, kChunk / sector * sector);
    // A thread reads the chunks in file order while this one writes them.
    std::vector<Chunk> chunks(kChunksInFlight);
    BufferQueue<Chunk> free_chunks, to_write;
    for (auto& c : chunks) free_chunks.push(&c);
    std::thread reader([&] {
        std::vector<std::uint8_t> scratch;
        std::uint64_t remaining = limit;
        for (const auto& extent : extents) {
            if (remaining == 0) break;
            const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
            const std::uint64_t end = extent.sparse
                                          ? extent.length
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
                c->write = std::min(n, remaining);
                c->lost = 0;
                if (extent.sparse) std::fill(c->bytes.begin(), c->bytes.end(), std::uint8_t{0});
                else c->lost = read_or_zero(source, pos, c->bytes, scratch, c->write);  // the file's bytes only
                remaining -= c->write;
                to_write.push(c);
                pos = chunk_end;
            }
        }
        to_write.close();
    });
    std::uint64_t written = 0;
    std::uint64_t lost = 0;
    bool failed = false;
    bool stopped = false;
    while (Chunk* c = to_write.pop()) {
        if (stop && stop()) {
            stopped = true;
            break;
        }
        if (!file.write(c->bytes.data(), c->write)) {
            failed = true;
            break;
        }
        written += c->write;
        lost += c->lost;
        free_chunks.push(c);
        if (progress) progress(written, entry.size);
    }
    free_chunks.close();
    reader.join();
    if (stopped) {
        file.abandon();
        return fail(result, RecoverCode::Cancelled, "Stopped before the file was complete; nothing of it is kept.");
    }
    file.set_times({entry.times.modified, entry.times.accessed, entry.times.created});
    if (failed || !file.finish()) return fail(result, file);
    result.bytes_written = written;
    // Extents that end before the file's size (a chain cut short) or leave the source (a
    // damaged entry, an image cut short) give what there is of the file: the rest cannot be
    // read from this source, and the file ends where its data does.
    const bool leaves_source = limit < covered;
    result.unreadable_bytes = lost + (entry.size - written);
    if (result.unreadable_bytes > 0) {
        const char* why = leaves_source         ? " (the file ends where its extents leave the source)"
                          : written < entry.size ? " (the file ends where its extents end, before its size)"
                                                 : " (written as zeros)";
        return fail(result, RecoverCode::Unreadable,
                    std::to_string(result.unreadable_bytes) + " of " + std::to_string(entry.size) +
                        " bytes could not be read" + why);
    }
    return result;
}

}  // namespace tarnvik::recover
