/*
 * Copies a block source into an image file, keeping a rescue map and a digest file so that an
 * interrupted copy can resume, and then checks the image by reading it back. The constructor
 * settles token, geometry and path once, and clone() returns early unless they passed. clone()
 * loads or creates the map, lets the rescue passes write through an ImageWriter, saves progress at
 * intervals, gives the finished image its final name and verifies it. The map may call rescued
 * only what has reached the disk, so flushing, closing and saving keep a strict order.
 */
#include "output/Cloner.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "common/EventLog.h"
#include "common/Utf8Path.h"
#include "dal/ReadOrZero.h"
#include "dal/RescuePasses.h"
#include "os/IOutputFile.h"
#include "os/OutputDirectory.h"
#include "os/Sha256.h"
#include "output/DigestFile.h"
#include "output/ImageWriter.h"
#include "output/MapFile.h"
#include "output/ResumeMap.h"
#include "output/TargetPathValidation.h"

namespace tarnvik::target {
namespace {

namespace fs = std::filesystem;

constexpr const char* kComponent = "Cloner";
constexpr std::uint64_t kChunk = 1024 * 1024;
// The map on disk is brought up to date at most this often while the passes run, and at every stop.
constexpr std::chrono::seconds kMapInterval{5};

// The map's phase is the status of the blocks being worked on, so NonTried means the first copying
// pass. The switch has no default; the return after it covers a value outside the listed ones.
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

// Changes only code and message, so numbers and paths already filled in stay in the result that
// the caller returns.
CloneResult& fail(CloneResult& r, CloneCode code, std::string message) {
    r.code = code;
    r.message = std::move(message);
    return r;
}

// An error number of zero means there is no system reason to add, and the text stays as it is.
std::string with_reason(std::string text, std::uint32_t os_error) {
    if (os_error != 0) text += " (" + os::error_text(os_error) + ")";
    return text;
}

// Lists whatever is not Finished, untried areas included. Merging relies on the map giving its
// blocks in ascending order: 512 bytes at 4096 and 512 bytes at 4608 touch, since 4096 + 512 =
// 4608, and become one range of 1024 bytes at 4096.
std::vector<ByteRange> unrescued(const dal::RescueMap& map) {
    std::vector<ByteRange> out;
    // Neighbouring blocks of different failed statuses are one area to the user.
    for (const auto& b : map.blocks()) {
        if (b.status == dal::BlockStatus::Finished) continue;
        if (!out.empty() && out.back().offset + out.back().length == b.pos) out.back().length += b.size;
        else out.push_back({b.pos, b.size});
    }
    return out;
}

// Everything not Finished is counted as unreadable, so the two numbers add up to the map's size:
// of 1000 bytes with 900 finished, 100 are unreadable. After an early stop that includes the part
// never tried.
void fill_outcome(CloneResult& r, const dal::RescueMap& map) {
    r.bytes_copied = map.bytes_with(dal::BlockStatus::Finished);
    r.unreadable_bytes = map.size() - r.bytes_copied;
    r.bad_ranges = unrescued(map);
}

// A folder opened once, and the file's name in it.
struct Place {
    std::unique_ptr<os::IOutputDirectory> folder;
    std::string name;
};

// Gives nullopt when the parent folder cannot be opened; otherwise the caller owns the open folder
// and uses the bare file name within it.
std::optional<Place> open_place(const std::string& resolved_path) {
    const fs::path p = utf8_path(resolved_path);
    auto opened = os::open_output_directory(path_to_utf8(p.parent_path()));
    if (!opened.directory) return std::nullopt;
    return Place{std::move(opened.directory), path_to_utf8(p.filename())};
}

// A missing entry is acceptable, because the file can still be created under that name.
bool is_other_than_file(const os::IOutputDirectory& folder, const std::string& name) {
    const auto kind = folder.entry(name).kind;
    return kind == os::EntryKind::Folder || kind == os::EntryKind::Other;
}

}  // namespace

// clone() builds the same ".part" suffix onto the bare file name, so the two must be changed
// together.
std::string partial_image_path(const std::string& image_path) { return image_path + ".part"; }

// The digest file lies in the map's folder under a name derived from the map's. clone() opens it
// by that name inside the map folder, which must lead to the same file as this path.
std::string digest_file_path(const std::string& map_path) {
    const fs::path p = utf8_path(map_path);
    return path_to_utf8(p.parent_path() / utf8_path(digest_file_name(path_to_utf8(p.filename()))));
}

// The token is checked first, against the path as it was given, before the path is validated. Each
// failed check records its code and text for clone() to return, and validated_ is set only after
// the last one passes.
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
    // From here on the resolved path is the one used for opening files and in messages.
    target_path_ = validation.resolved_path;
    validated_ = true;
}

CloneResult Cloner::clone(dal::IBlockSource& source, const CloneOptions& options) {
    CloneResult result;
    if (!admitted_) return fail(result, CloneCode::Denied, "Clone denied: no valid confirmation token.");
    if (!validated_) return fail(result, error_code_, error_);
    // Without a map path of its own, "disk.img" gets "disk.img.map".
    const auto map_check = validate_target_path(options.map_path.empty() ? target_path_ + ".map" : options.map_path);
    // A refused map path has no resolved form to derive a digest path from, so its failure stands
    // in for both and the loop below reports it once.
    const auto digest_check = map_check.ok ? validate_target_path(digest_file_path(map_check.resolved_path)) : map_check;
    for (const auto* check : {&map_check, &digest_check})
        if (!check->ok) {
            log_event(Security, kComponent, "Target path rejected: " + check->error);
            return fail(result, CloneCode::InvalidTarget, "Target path rejected: " + check->error);
        }
    const std::string map_path = map_check.resolved_path;
    const std::string digest_path = digest_check.resolved_path;
    const std::string part_path = partial_image_path(target_path_);

    // The folders are opened once; every file below is made and opened in them by name.
    auto image_place = open_place(target_path_);
    auto map_place = open_place(map_path);
    if (!image_place) return fail(result, CloneCode::OpenFailed, "Failed to open target: " + target_path_);
    if (!map_place) return fail(result, CloneCode::MapWriteFailed, "Cannot write the map: " + map_path);
    os::IOutputDirectory& image_dir = *image_place->folder;
    os::IOutputDirectory& map_dir = *map_place->folder;
    const std::string image_name = image_place->name;
    const std::string part_name = image_name + ".part";
    const std::string map_name = map_place->name;
    const std::string digest_name = digest_file_name(map_name);
    // Both names are checked because the image is written under one and later renamed to the
    // other. The refusal comes before the source is identified and before an image file is opened.
    if (is_other_than_file(image_dir, image_name) || is_other_than_file(image_dir, part_name))
        return fail(result, CloneCode::OpenFailed, "Failed to open target: " + target_path_);
    if (is_other_than_file(map_dir, map_name) || is_other_than_file(map_dir, digest_name))
        return fail(result, CloneCode::MapWriteFailed, "Cannot write the map: " + map_path);

    const std::uint64_t total = source.geometry().size_bytes;
    const dal::SourceIdentity identity = options.identity ? *options.identity
                                                          : dal::identify_source(source, options.stop);
    // Identifying the source takes the stop callback too, so a stop may have cut it short.
    // Checking here keeps such an identity from being compared with the record or written into a
    // new one.
    if (options.stop && options.stop())
        return fail(result, CloneCode::Cancelled, "Interrupted before the clone began; nothing was written.");
    auto resume = open_resume_map(
        map_dir, map_name, map_path, total,
        [&] {
            // Either name counts as an image for the map: the partial one from an interrupted
            // clone, or the final one from a clone that completed.
            return image_dir.entry(part_name).kind != os::EntryKind::Missing ||
                   image_dir.entry(image_name).kind != os::EntryKind::Missing;
        },
        part_path);
    if (resume.refusal != CloneCode::Ok) return fail(result, resume.refusal, resume.message);
    LoadedMap& loaded = resume.loaded;
    std::unique_ptr<DigestFile> digests = std::move(resume.digests);
    // A resumed clone goes on in the unfinished image, or retries in the finished one.
    std::string working_name = part_name;
    std::optional<dal::RescueMap> resumed_from;  // what earlier runs rescued into the image
    std::uint64_t earlier_runs = 0;
    if (loaded.state == MapLoad::Missing) {
        loaded.map.emplace(total);
    } else {
        // The partial image wins when both names exist; the final image is worked on only when no
        // partial one is there.
        if (image_dir.entry(part_name).kind == os::EntryKind::Missing) working_name = image_name;
        // The map and the digest file each record their source, and both must match. This is
        // settled before the image is opened, so data from two sources is not mixed in one image.
        for (const dal::SourceIdentity* recorded :
             std::initializer_list<const dal::SourceIdentity*>{&loaded.record->source, &digests->source()})
            if (!dal::same_source(*recorded, identity))
                return fail(result, CloneCode::OtherSource,
                            "The map " + map_path + " was made from another source: " +
                                dal::describe_source(*recorded) + ", not " + dal::describe_source(identity) +
                                ". Give the source it was made from, or move the map and its digest file away to "
                                "clone this one afresh.");
        earlier_runs = loaded.record->runs;
        // A copy, because the passes go on changing the map while the image writer needs to know
        // what was rescued before this run.
        resumed_from = *loaded.map;
    }
    dal::RescueMap& map = *loaded.map;
    // Decides below whether files are created or opened, and whether there are earlier digests to
    // check against.
    const bool fresh = !resumed_from.has_value();
    // Runs that read into the image: a resume that reads nothing (a finished clone run again, a
    // retry that fails once more) adds no run to what the image was verified against.
    bool read_here = false;
    // With two earlier runs, a resume counts 2 until its first successful write and 3 afterwards;
    // a fresh clone counts 1 from the start.
    const auto runs = [&] { return earlier_runs + (fresh || read_here ? 1 : 0); };
    result.runs = runs();

    // Only a fresh clone may truncate; a resume must keep the bytes that earlier runs rescued.
    auto opened = image_dir.open_file(working_name, fresh ? os::OutputMode::CreateOrTruncate
                                                          : os::OutputMode::OpenExisting);
    if (!opened.file) return fail(result, CloneCode::OpenFailed, "Failed to open target: " + target_path_);
    if (!opened.file->resize(total))
        return fail(result, CloneCode::WriteFailed,
                    with_reason("Write to target file failed: " + target_path_, opened.file->last_error()));
    std::uint32_t os_error = 0;
    // On a resume the digest file was already opened together with the map, so only a fresh clone
    // creates one.
    if (fresh) digests = DigestFile::create(map_dir, digest_name, identity, total, os_error);
    if (!digests)
        return fail(result, CloneCode::MapWriteFailed, with_reason("Cannot write the digest file: " + digest_path, os_error));
    auto map_file = MapFile::open(map_dir, map_name, fresh, os_error);
    if (!map_file) return fail(result, CloneCode::MapWriteFailed, with_reason("Cannot write the map: " + map_path, os_error));
    result.map_path = map_path;
    result.digest_path = digest_path;

    ImageWriter::Setup setup;
    setup.size = total;
    // Points into resumed_from, which is declared before the image writer and so outlives it.
    setup.rescued_before = resumed_from ? &*resumed_from : nullptr;
    setup.digests = fresh ? nullptr : digests.get();
    // working_name is captured by reference, so a read-back after the rename opens the image under
    // its final name.
    setup.open_read_back = [&image_dir, &working_name] { return image_dir.open_read_back(working_name); };
    ImageWriter image(std::move(opened.file), setup);

    // A save: the image synced, then the digests and the map copy, then the map file.
    std::uint32_t save_error = 0;
    const auto save = [&]() {
        // The record is numbered one above the digest file's current generation, because its text
        // belongs to the save about to be made.
        MapRecord record{identity, digests->generation() + 1, runs()};
        const std::string text = map_text(map, record);
        if (!digests->save(image.take_changed_digests(), text)) {
            save_error = digests->os_error();
            return false;
        }
        // Reached only when the digest file was saved, so the map file does not get ahead of the
        // digests it depends on.
        if (!map_file->save(text)) {
            save_error = map_file->os_error();
            return false;
        }
        return true;
    };
    // The first save comes before any copying, so a clone killed early already has a map and
    // digest file to resume from.
    if (fresh && !save())
        return fail(result, CloneCode::MapWriteFailed, with_reason("Cannot write the map: " + map_path, save_error));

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
    // One failed save keeps this false for the rest of the run. Later saves are still attempted,
    // since save() is called before the old value is looked at.
    bool map_ok = true;
    // A negative retry count is treated as zero.
    dal::RescuePasses passes(source, map, 0,
                             dal::scale_for_source(total, dal::alignment_of(source), std::max(0, options.retries)));
    source.hint_sequential_from(0);
    const auto end = passes.run(
        [&](std::uint64_t pos, PageAlignedBytes& bytes, std::size_t n) {
            // The source is told it is done with a range, and the run is counted, only after the
            // image has accepted the bytes.
            if (!image.write(pos, bytes, n)) return false;
            read_here = true;
            source.hint_done_with(pos, n);
            return true;
        },
        // A block found changed on the image ends the run: nothing more is put on top of it.
        [&] { return (options.stop && options.stop()) || image.changed_block().has_value(); },
        [&](const dal::RescueMap&) {
            report(phase_of(map.phase), 0);
            const auto now = std::chrono::steady_clock::now();
            if (now - last_saved < kMapInterval) return;
            // Set before the flush, so a flush or save that fails also waits a full interval
            // before the next attempt.
            last_saved = now;
            // The map may call rescued only what is on the disk.
            if (image.flush()) map_ok = save() && map_ok;
        });
    // Bytes a killed run wrote after its last save lie where the map calls nothing rescued; if
    // this run could not read them again they must not stay.
    const bool finished = end == dal::RescueEnd::Finished && !image.changed_block();
    // A fresh image was truncated and holds no bytes of an earlier run. An interrupted run skips
    // this too, because a later resume still has those areas to read.
    if (finished && !fresh && image.flush() && !image.clear(unrescued(map))) map_ok = false;
    // Closing comes before the last save because it can still reveal bytes that never got written.
    // Those ranges go back to NonTried, so the saved map makes a resume read them again, and the
    // totals are taken from the corrected map.
    const bool closed = image.close();
    for (const auto& r : image.unwritten()) map.set(r.offset, r.length, dal::BlockStatus::NonTried);
    map_ok = save() && map_ok;
    fill_outcome(result, map);
    result.runs = runs();

    if (!closed || end == dal::RescueEnd::WriteFailed)
        return fail(result, CloneCode::WriteFailed,
                    with_reason("Write to target file failed: " + target_path_, image.os_error()));
    if (!map_ok)
        return fail(result, CloneCode::MapWriteFailed, with_reason("Cannot write the map: " + map_path, save_error));
    // A changed block also triggers the stop callback, so this must be tested before the Cancelled
    // case or it would be reported as an interruption.
    if (const auto changed = image.changed_block()) {
        result.differing_blocks = {*changed};
        return fail(result, CloneCode::ImageChanged,
                    "The image was changed since the last run: the 1 MiB block at offset " + std::to_string(*changed) +
                        " no longer holds what was read into it. Move the image, its map and its digest file away "
                        "to clone afresh.");
    }
    if (end == dal::RescueEnd::SourceGone)
        return fail(result, CloneCode::SourceGone,
                    "The source disappeared after " + std::to_string(passes.bytes_read()) + " bytes (" +
                        os::error_text(passes.gone_error()) + "); the map keeps the rest untried, and the same "
                        "command resumes when it is back.");
    if (end == dal::RescueEnd::Cancelled) {
        return fail(result, CloneCode::Cancelled,
                    "Interrupted: " + std::to_string(result.bytes_copied) +
                        " bytes rescued, resume with the same command");
    }
    // Only a run that finished its passes gets here, so an interrupted one leaves its data under
    // the ".part" name. A retry inside the finished image already has the final name and skips the
    // rename.
    if (working_name != image_name && image_dir.rename(working_name, image_name, true) != os::RenameOutcome::Renamed)
        return fail(result, CloneCode::WriteFailed, "Write to target file failed: " + target_path_);
    // The read-back callback sees this change, and verification below depends on it.
    working_name = image_name;

    report(ClonePhase::Verifying, 0);
    const auto verification = image.verify(*digests, [&](std::uint64_t done) { report(ClonePhase::Verifying, done); });
    result.image_sha256 = verification.image_sha256;
    // The count stays zero when the image could not be read back, so it claims no checked blocks.
    result.verified_blocks = verification.read ? verification.blocks : 0;
    if (const auto whole = image.source_digest(); whole && verification.read) result.source_sha256 = os::to_hex(*whole);
    if (!verification.read)
        return fail(result, CloneCode::VerificationFailed,
                    "Post-clone verification failed: the image could not be read back from the disk.");
    if (!verification.differing.empty()) {
        result.differing_blocks = verification.differing;
        // The source hash is dropped so that it does not accompany an image that differs from what
        // was read.
        result.source_sha256.clear();
        const auto n = verification.differing.size();
        return fail(result, CloneCode::VerificationFailed,
                    "Post-clone verification failed: the 1 MiB block at offset " +
                        std::to_string(verification.differing.front()) + " does not hold what was read" +
                        (n > 1 ? " (" + std::to_string(n) + " blocks differ)" : std::string()) + ".");
    }
    // Code and message still hold their defaults here, which is what success looks like: Ok with
    // an empty message.
    if (result.unreadable_bytes == 0) return result;
    // Unreadable areas are reported last, after verification has passed, so the message can vouch
    // for the rest of the image.
    return fail(result, CloneCode::Unreadable,
                "Clone finished: " + std::to_string(result.unreadable_bytes) + " bytes in " +
                    std::to_string(result.bad_ranges.size()) + (result.bad_ranges.size() == 1 ? " area" : " areas") +
                    " could not be read (zeros in the image, listed in " + map_path +
                    "); the rest is verified block by block against what was read " + runs_text(result.runs) + ".");
}

// Returns an empty string when the file cannot be opened, the hasher is not usable or reading
// fails. An empty file is no failure and gives the hash of zero bytes.
std::string sha256_of_file(const std::string& path, const std::function<void(std::uint64_t)>& progress) {
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in) return "";
    os::Sha256 hasher;
    if (!hasher.ok()) return "";
    std::vector<char> buffer(kChunk);
    std::uint64_t done = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and ends the loop, yet its bytes still count: a
        // file of 2.5 MiB gives two full chunks and then half a one, which is hashed before the
        // stream is tested again.
        const auto got = in.gcount();
        if (got > 0) {
            hasher.update(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(got));
            done += static_cast<std::uint64_t>(got);
            if (progress) progress(done);
        }
    }
    // Reaching the end of the file does not set bad(), so this catches only a real read error,
    // where the hash would cover just part of the file.
    if (in.bad()) return "";
    return os::to_hex(hasher.finish());
}

}  // namespace tarnvik::target
