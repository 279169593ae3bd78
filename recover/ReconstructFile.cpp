#include "recover/ReconstructFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "common/Utf8Path.h"
#include "dal/ReadOrZero.h"
#include "os/IOutputFile.h"

namespace tarnvik::recover {
namespace {

constexpr std::uint64_t kChunk = 1024 * 1024;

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

// How one pass over an entry's bytes ended.
struct Streamed {
    std::uint64_t taken = 0;  // bytes the sink accepted
    std::uint64_t lost = 0;   // of those, bytes that could not be read
    bool sink_failed = false;
    bool stopped = false;
    bool gone = false;
    std::uint32_t gone_error = 0;
};

// Reads the entry's bytes up to limit in file order and hands them to take(bytes, n), in chunks
// sized by the pacer, all on the caller's thread: a file read and written on a thread of its
// own cost a thread per file, more than the reads and writes of a small file themselves; the
// write of a chunk only goes to the page cache, so little is lost by not overlapping them.
// stop is asked before every read and between chunks.
template <typename Take>
Streamed stream_entry(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::vector<scan::Extent>& extents,
                      std::uint64_t limit, const ReconstructOptions& options, Take&& take,
                      const ProgressCallback& progress) {
    const std::uint64_t sector = dal::alignment_of(source);
    // Chunks end on sector boundaries, so the covering read of a chunk is at most one chunk.
    const std::uint64_t largest = std::max(sector, kChunk / sector * sector);
    std::optional<dal::ReadPacer> own_pacer;
    dal::ReadPacer* pacer = options.pacer;
    if (!pacer) pacer = &own_pacer.emplace(static_cast<std::uint32_t>(sector), largest);
    const auto stop = [&] { return options.stop && options.stop(); };

    Streamed out;
    std::vector<std::uint8_t> bytes, scratch;
    std::uint64_t remaining = limit;
    for (const auto& extent : extents) {
        if (remaining == 0) break;
        const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
        const std::uint64_t end = extent.sparse
                                      ? extent.length
                                      : (extent.offset > max - extent.length ? max : extent.offset + extent.length);
        std::uint64_t pos = extent.sparse ? 0 : extent.offset;
        while (pos < end && remaining > 0) {
            if (stop()) {
                out.stopped = true;
                return out;
            }
            const std::uint64_t size = extent.sparse ? largest : pacer->next_size();
            const std::uint64_t chunk_end = std::min(end, pos - pos % sector + size);
            const std::uint64_t n = chunk_end - pos;
            const std::uint64_t write = std::min(n, remaining);
            bytes.resize(n);
            std::uint64_t lost = 0;
            if (extent.sparse) {
                std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
            } else {
                // The file's bytes only are counted.
                const auto read = dal::read_or_zero_until(source, pos, bytes, scratch, write, options.stop);
                pacer->record(n, read.elapsed_us);
                if (read.gone || read.stopped) {
                    out.gone = read.gone;
                    out.stopped = read.stopped;
                    out.gone_error = read.gone_error;
                    return out;
                }
                lost = read.lost;
            }
            if (!take(bytes.data(), static_cast<std::size_t>(write))) {
                out.sink_failed = true;
                return out;
            }
            out.taken += write;
            out.lost += lost;
            remaining -= write;
            pos = chunk_end;
            if (progress) progress(out.taken, entry.size);
        }
    }
    return out;
}

std::string gone_message(std::uint64_t bytes) {
    return "The source disappeared after " + std::to_string(bytes) + " bytes";
}

// Grades what was streamed: Success, or PartlyUnreadable with the bytes that could not be read.
// Extents that end before the file's size (a chain cut short) or leave the source (a damaged
// entry, an image cut short) give what there is of the file: the rest cannot be read from this
// source, and the file ends where its data does.
void grade(RecoverResult& result, const scan::ScanEntry& entry, std::uint64_t limit, std::uint64_t covered,
           const Streamed& streamed) {
    const bool leaves_source = limit < covered;
    result.unreadable_bytes = streamed.lost + (entry.size - streamed.taken);
    if (result.unreadable_bytes > 0) {
        const char* why = leaves_source                  ? " (the file ends where its extents leave the source)"
                          : streamed.taken < entry.size ? " (the file ends where its extents end, before its size)"
                                                         : " (written as zeros)";
        fail(result, RecoverCode::Unreadable,
             std::to_string(result.unreadable_bytes) + " of " + std::to_string(entry.size) +
                 " bytes could not be read" + why);
    }
}

// A file whose bytes went only part of the way: removed, or kept as ".incomplete".
void give_up(target::FileTarget& file, RecoverResult& result, const ReconstructOptions& options,
             const std::string& folder) {
    if (options.partial == PartialFile::KeepIncomplete) {
        const std::string kept = file.keep_incomplete();
        if (!kept.empty()) {
            result.kept_as = path_to_utf8(utf8_path(folder) / utf8_path(kept));
            const bool sentence = !result.message.empty() && result.message.back() == '.';
            result.message += (sentence ? " What" : "; what") + std::string(" was written is kept as ") + result.kept_as +
                              (sentence ? "." : "");
            return;
        }
    }
    file.abandon();
}

// Writes the file's bytes; written tells whether they all reached it, the result then graded as
// it stands once the file is finished.
RecoverResult write_into(dal::IBlockSource& source, const scan::ScanEntry& entry, target::FileTarget& file,
                         const std::string& folder, os::IOutputDirectory* free_space_of,
                         const ProgressCallback& progress, const ReconstructOptions& options, bool& written) {
    written = false;
    RecoverResult result;
    result.expected_bytes = entry.size;
    if (!file.is_open()) return fail(result, file);
    // Whatever its extents claim, one file never writes more of the source again than the source
    // holds: a crafted volume cannot fill the target through one file either.
    if (entry.repeated_bytes > source.geometry().size_bytes) {
        file.abandon();
        return fail(result, RecoverCode::Repetitive,
                    "Not recovered: " + std::to_string(entry.repeated_bytes) +
                        " of its bytes lie in clusters other files claim too, or that it names twice: more than the "
                        "source holds (" +
                        std::to_string(source.geometry().size_bytes) + " bytes).");
    }
    // Past its valid size a file is zeros, whatever its clusters hold.
    const std::vector<scan::Extent> extents = scan::data_extents(entry);
    const std::uint64_t limit = writable_size(entry, extents, source.geometry().size_bytes);
    const std::uint64_t covered = extents_length(entry, extents);
    // Asked of the file system for large files only: a small one that does not fit fails its
    // write as clearly, and asking for every small file costs as much as writing it.
    const std::uint64_t free_bytes = limit < kChunk ? limit
                                                    : (free_space_of ? free_space_of->free_bytes() : file.free_bytes());
    if (limit > free_bytes) {
        file.abandon();
        return fail(result, RecoverCode::NoSpace,
                    "Not enough space: the file needs " + std::to_string(limit) + " bytes, the target has " +
                        std::to_string(free_bytes) + " free.");
    }
    const auto streamed = stream_entry(
        source, entry, extents, limit, options,
        [&](const std::uint8_t* bytes, std::size_t n) { return file.write(bytes, n); }, progress);
    result.bytes_written = streamed.taken;
    if (streamed.stopped) {
        file.abandon();
        return fail(result, RecoverCode::Cancelled, "Stopped before the file was complete; nothing of it is kept.");
    }
    if (streamed.gone) {
        fail(result, RecoverCode::SourceGone, gone_message(streamed.taken));
        give_up(file, result, options, folder);
        return result;
    }
    if (streamed.sink_failed) {
        fail(result, file);
        give_up(file, result, options, folder);
        return result;
    }
    grade(result, entry, limit, covered, streamed);
    file.set_times({entry.times.modified, entry.times.accessed, entry.times.created});
    written = true;
    return result;
}

RecoverResult reconstruct_into(dal::IBlockSource& source, const scan::ScanEntry& entry, target::FileTarget& file,
                               const std::string& folder, os::IOutputDirectory* free_space_of,
                               const ProgressCallback& progress, const ReconstructOptions& options) {
    bool written = false;
    RecoverResult result = write_into(source, entry, file, folder, free_space_of, progress, options, written);
    if (written) apply_finish(result, file, file.finish());
    return result;
}

RecoverResult refused_without_token(const scan::ScanEntry& entry) {
    RecoverResult result;
    result.expected_bytes = entry.size;
    return fail(result, RecoverCode::Denied, "Recovery denied: no valid confirmation token.");
}

RecoverResult without_extents(const scan::ScanEntry& entry) {
    RecoverResult result;
    result.expected_bytes = entry.size;
    return fail(result, RecoverCode::NoSourceExtents, "No source extents to reconstruct the file.");
}

}  // namespace

RecoverResult reconstruct_file(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& target_path,
                               safety::ConfirmationToken token, const ProgressCallback& progress,
                               target::WriteMode mode, const StopRequest& stop) {
    ReconstructOptions options;
    options.mode = mode;
    options.stop = stop;
    return reconstruct_file(source, entry, target_path, std::move(token), progress, options);
}

RecoverResult reconstruct_file(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& target_path,
                               safety::ConfirmationToken token, const ProgressCallback& progress,
                               const ReconstructOptions& options) {
    if (!safety::gate_admits(token, target_path)) return refused_without_token(entry);
    if (entry.extents.empty() && entry.size > 0) return without_extents(entry);
    target::FileTarget file(target_path, std::move(token), options.mode);
    const std::string folder = path_to_utf8(utf8_path(target_path).parent_path());
    return reconstruct_into(source, entry, file, folder, nullptr, progress, options);
}

RecoverResult reconstruct_file_in(dal::IBlockSource& source, const scan::ScanEntry& entry, os::IOutputDirectory& folder,
                                  const std::string& name, safety::ConfirmationToken token,
                                  const ProgressCallback& progress, const ReconstructOptions& options) {
    if (!safety::gate_admits(token, path_to_utf8(utf8_path(folder.path()) / utf8_path(name))))
        return refused_without_token(entry);
    if (entry.extents.empty() && entry.size > 0) return without_extents(entry);
    target::FileTarget file(folder, name, std::move(token), options.mode);
    return reconstruct_into(source, entry, file, folder.path(), &folder, progress, options);
}

WrittenFile write_file_in(dal::IBlockSource& source, const scan::ScanEntry& entry, os::IOutputDirectory& folder,
                          const std::string& name, safety::ConfirmationToken token, const ProgressCallback& progress,
                          const ReconstructOptions& options) {
    WrittenFile out;
    if (!safety::gate_admits(token, path_to_utf8(utf8_path(folder.path()) / utf8_path(name)))) {
        out.result = refused_without_token(entry);
        return out;
    }
    if (entry.extents.empty() && entry.size > 0) {
        out.result = without_extents(entry);
        return out;
    }
    auto file = std::make_unique<target::FileTarget>(folder, name, std::move(token), options.mode);
    bool written = false;
    out.result = write_into(source, entry, *file, folder.path(), &folder, progress, options, written);
    if (written) out.file = std::move(file);
    return out;
}

void apply_finish(RecoverResult& result, const target::FileTarget& file, bool finished) {
    if (finished) return;
    result.unreadable_bytes = 0;
    fail(result, file);
}

RecoverResult compare_with_file(dal::IBlockSource& source, const scan::ScanEntry& entry, os::IInputFile& existing,
                                const ReconstructOptions& options) {
    RecoverResult result;
    result.expected_bytes = entry.size;
    const std::vector<scan::Extent> extents = scan::data_extents(entry);
    const std::uint64_t limit = writable_size(entry, extents, source.geometry().size_bytes);
    if ((entry.extents.empty() && entry.size > 0) || existing.size() != limit)
        return fail(result, RecoverCode::NameTaken, "Another file has the name.");
    std::vector<std::uint8_t> theirs;
    std::uint64_t at = 0;
    const auto streamed = stream_entry(
        source, entry, extents, limit, options,
        [&](const std::uint8_t* bytes, std::size_t n) {
            theirs.resize(n);
            if (existing.read_at(at, theirs.data(), n) != static_cast<std::int64_t>(n) ||
                std::memcmp(theirs.data(), bytes, n) != 0)
                return false;
            at += n;
            return true;
        },
        {});
    if (streamed.stopped) return fail(result, RecoverCode::Cancelled, "Stopped while the file already there was compared.");
    if (streamed.gone) return fail(result, RecoverCode::SourceGone, gone_message(streamed.taken));
    if (streamed.sink_failed) return fail(result, RecoverCode::NameTaken, "Another file has the name.");
    result.bytes_written = 0;
    grade(result, entry, limit, extents_length(entry, extents), streamed);
    result.code = RecoverCode::AlreadyThere;
    return result;
}

}  // namespace tarnvik::recover
