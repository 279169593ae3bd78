#include "output/Cloner.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "common/EventLog.h"
#include "common/Utf8Path.h"
#include "dal/ReadOrZero.h"
#include "dal/RescuePasses.h"
#include "os/DurableFile.h"
#include "os/IOutputFile.h"
#include "os/Sha256.h"
#include "output/ImageWriter.h"
#include "output/MapFile.h"
#include "output/TargetPathValidation.h"

namespace tarnvik::target {
namespace {

namespace fs = std::filesystem;

constexpr const char* kComponent = "Cloner";
constexpr std::uint64_t kChunk = 1024 * 1024;
// The map on disk is brought up to date at most this often while the passes run, and at every stop.
constexpr std::chrono::seconds kMapInterval{5};

ClonePhase phase_of(dal::BlockStatus phase) {
    switch (phase) {
    case dal::BlockStatus::NonTried: return ClonePhase::Copying;
    case dal::BlockStatus::NonTrimmed: return ClonePhase::Trimming;
    case dal::BlockStatus::NonScraped: return ClonePhase::Scraping;
    case dal::BlockStatus::BadSector: return ClonePhase::Retrying;
    case dal::BlockStatus::Finished: return ClonePhase::Verifying;
    }
    return ClonePhase::Copying;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(utf8_path(path), ec));
}

// Something other than a regular file under the image's name (a link planted there, a folder)
// is never replaced.
bool is_other_than_file(const std::string& path) {
    std::error_code ec;
    const auto st = fs::symlink_status(utf8_path(path), ec);
    return fs::exists(st) && !fs::is_regular_file(st);
}

CloneResult& fail(CloneResult& r, CloneCode code, std::string message) {
    r.code = code;
    r.message = std::move(message);
    return r;
}

void fill_outcome(CloneResult& r, const dal::RescueMap& map) {
    r.bytes_copied = map.bytes_with(dal::BlockStatus::Finished);
    r.unreadable_bytes = map.size() - r.bytes_copied;
    r.bad_ranges.clear();
    // Neighbouring blocks of different failed statuses are one area to the user.
    for (const auto& b : map.blocks()) {
        if (b.status == dal::BlockStatus::Finished) continue;
        if (!r.bad_ranges.empty() && r.bad_ranges.back().offset + r.bad_ranges.back().length == b.pos)
            r.bad_ranges.back().length += b.size;
        else r.bad_ranges.push_back({b.pos, b.size});
    }
}

}  // namespace

std::string partial_image_path(const std::string& image_path) { return image_path + ".part"; }

Cloner::Cloner(std::string target_path, safety::ConfirmationToken token, const dal::DeviceGeometry& geometry)
    : target_path_(std::move(target_path)), token_(std::move(token)), geometry_(geometry) {
    if (!safety::gate_admits(token_, target_path_)) {
        error_code_ = CloneCode::Denied;
        error_ = "Safety Gate: no valid confirmation token; clone denied.";
        log_event(Security, kComponent, error_ + " path=" + target_path_);
        return;
    }
    admitted_ = true;
    if (geometry_.logical_sector_size == 0) {
        error_code_ = CloneCode::InvalidGeometry;
        error_ = "Invalid geometry: logical sector size is zero.";
        return;
    }
    const auto validation = validate_target_path(target_path_);
    if (!validation.ok) {
        error_code_ = CloneCode::InvalidTarget;
        error_ = "Target path rejected: " + validation.error;
        log_event(Security, kComponent, error_);
        return;
    }
    target_path_ = validation.resolved_path;
    validated_ = true;
}

CloneResult Cloner::clone(dal::IBlockSource& source, const CloneOptions& options) {
    CloneResult result;
    if (!admitted_) return fail(result, CloneCode::Denied, "Clone denied: no valid confirmation token.");
    if (!validated_) return fail(result, error_code_, error_);
    const auto map_check = validate_target_path(options.map_path.empty() ? target_path_ + ".map" : options.map_path);
    if (!map_check.ok) {
        log_event(Security, kComponent, "Target path rejected: " + map_check.error);
        return fail(result, CloneCode::InvalidTarget, "Target path rejected: " + map_check.error);
    }
    const std::string map_path = map_check.resolved_path;
    const std::string part_path = partial_image_path(target_path_);
    if (is_other_than_file(target_path_) || is_other_than_file(part_path))
        return fail(result, CloneCode::OpenFailed, "Failed to open target: " + target_path_);

    const std::uint64_t total = source.geometry().size_bytes;
    auto loaded = load_map_file(map_path, total);
    std::string working = part_path;
    os::OutputMode mode = os::OutputMode::CreateOrTruncate;
    switch (loaded.state) {
    case MapLoad::Missing: loaded.map.emplace(total); break;
    case MapLoad::Loaded:
        // A resumed clone goes on in the unfinished image, or retries in the finished one.
        mode = os::OutputMode::OpenExisting;
        if (!exists(part_path)) working = target_path_;
        if (!exists(working))
            return fail(result, CloneCode::MapWithoutImage,
                        "The map " + map_path + " belongs to an image that is not there (" + part_path +
                            "); move the map away to start the clone afresh.");
        break;
    case MapLoad::Damaged:
        return fail(result, CloneCode::MapDamaged,
                    "The map " + map_path + " is damaged (" + loaded.detail +
                        "); move it away to start the clone afresh.");
    case MapLoad::OtherSize:
        return fail(result, CloneCode::MapOtherSize,
                    "The map " + map_path + " is for a source of " + std::to_string(loaded.size) + " bytes, not " +
                        std::to_string(total) + "; move it away to start the clone afresh.");
    }
    dal::RescueMap& map = *loaded.map;

    auto opened = os::open_output_file(working, mode);
    if (!opened.file) return fail(result, CloneCode::OpenFailed, "Failed to open target: " + target_path_);
    if (!opened.file->resize(total))
        return fail(result, CloneCode::WriteFailed, "Write to target file failed: " + target_path_);
    if (!save_map_file(map_path, map))
        return fail(result, CloneCode::MapWriteFailed, "Cannot write the map: " + map_path);
    result.map_path = map_path;

    ImageWriter image(std::move(opened.file), working, total);
    const auto report = [&](ClonePhase phase, std::uint64_t verified) {
        if (!options.progress) return;
        CloneProgressInfo info;
        info.phase = phase;
        info.pass = map.pass;
        info.total = total;
        info.rescued = map.bytes_with(dal::BlockStatus::Finished);
        info.unreadable = map.bytes_failed();
        info.verified = verified;
        options.progress(info);
    };
    auto last_saved = std::chrono::steady_clock::now();
    bool map_ok = true;
    dal::RescuePasses passes(source, map, 0,
                             dal::scale_for_source(total, dal::alignment_of(source), std::max(0, options.retries)));
    source.hint_sequential_from(0);
    const auto end = passes.run(
        [&](std::uint64_t pos, std::vector<std::uint8_t>& bytes, std::size_t n) {
            if (!image.write(pos, bytes, n)) return false;
            source.hint_done_with(pos, n);
            return true;
        },
        [&] { return options.stop && options.stop(); },
        [&](const dal::RescueMap&) {
            report(phase_of(map.phase), 0);
            const auto now = std::chrono::steady_clock::now();
            if (now - last_saved < kMapInterval) return;
            last_saved = now;
            // The map may call rescued only what is on the disk.
            if (image.flush()) map_ok = save_map_file(map_path, map) && map_ok;
        });
    const bool closed = image.close();
    for (const auto& r : image.unwritten()) map.set(r.offset, r.length, dal::BlockStatus::NonTried);
    map_ok = save_map_file(map_path, map) && map_ok;
    fill_outcome(result, map);

    if (!closed || end == dal::RescueEnd::WriteFailed)
        return fail(result, CloneCode::WriteFailed, "Write to target file failed: " + target_path_);
    if (!map_ok) return fail(result, CloneCode::MapWriteFailed, "Cannot write the map: " + map_path);
    if (end == dal::RescueEnd::Cancelled) {
        return fail(result, CloneCode::Cancelled,
                    "Interrupted: " + std::to_string(result.bytes_copied) +
                        " bytes rescued, resume with the same command");
    }
    if (working != target_path_ && !os::replace_file_durably(working, target_path_))
        return fail(result, CloneCode::WriteFailed, "Write to target file failed: " + target_path_);

    report(ClonePhase::Verifying, 0);
    const auto verification = image.verify(target_path_,
                                           [&](std::uint64_t done) { report(ClonePhase::Verifying, done); });
    result.image_sha256 = verification.image_sha256;
    result.source_sha256 = verification.written_sha256;
    if (!verification.matches || result.source_sha256.empty() || result.source_sha256 != result.image_sha256)
        return fail(result, CloneCode::VerificationFailed, "Post-clone verification failed: hash mismatch.");
    if (result.unreadable_bytes == 0) return result;
    return fail(result, CloneCode::Unreadable,
                "Clone finished: " + std::to_string(result.unreadable_bytes) + " bytes in " +
                    std::to_string(result.bad_ranges.size()) +
                    " areas could not be read (zeros in the image, listed in " + map_path + "); the rest is verified.");
}

std::string sha256_of_file(const std::string& path, const std::function<void(std::uint64_t)>& progress) {
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in) return "";
    os::Sha256 hasher;
    if (!hasher.ok()) return "";
    std::vector<char> buffer(kChunk);
    std::uint64_t done = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = in.gcount();
        if (got > 0) {
            hasher.update(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(got));
            done += static_cast<std::uint64_t>(got);
            if (progress) progress(done);
        }
    }
    if (in.bad()) return "";
    return os::to_hex(hasher.finish());
}

}  // namespace tarnvik::target
