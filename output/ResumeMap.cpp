/*
 * Chooses between the map file and its copy in the digest file, and turns each case that cannot be
 * resumed into a refusal with its message. The map is settled in two steps: a damaged map file may
 * be replaced by the copy at once, and a readable one is compared with the copy after the image
 * and the digest file are known to be there. A missing map returns early with no refusal and no
 * digest file. The digest file is set to a generation last, when the choice is final.
 */
#include "output/ResumeMap.h"

#include <optional>

#include "output/Cloner.h"

namespace tarnvik::target {
namespace {

ResumeMap refused(ResumeMap r, CloneCode code, std::string message, std::string detail = {}) {
    r.refusal = code;
    r.message = std::move(message);
    r.detail = std::move(detail);
    // A refusal found after the digest file was handed to r must not carry it to the caller.
    r.digests.reset();
    return r;
}

ResumeMap refused_as(ResumeMap r, CloneCode code, const std::string& map_path, std::string detail) {
    // detail is a phrase that follows the map's name, such as "is damaged (...)". It is copied
    // into the message before it is moved on.
    std::string message = "The map " + map_path + " " + detail + "; move it away to start the clone afresh.";
    return refused(std::move(r), code, std::move(message), std::move(detail));
}

}  // namespace

ResumeMap open_resume_map(os::IOutputDirectory& map_dir, const std::string& map_name, const std::string& map_path,
                          std::uint64_t total, const std::function<bool()>& image_there, const std::string& part_path) {
    ResumeMap r;
    r.loaded = load_map_file(map_dir, map_name, total);
    const std::string digest_name = digest_file_name(map_name);
    std::optional<DigestFile::Opening> opened;
    if (r.loaded.state == MapLoad::Damaged) {
        // A map file torn by a crash is no loss when its copy in the digest file is whole.
        opened = DigestFile::open(map_dir, digest_name, total);
        if (opened->state == DigestLoad::Loaded && opened->file->map_copy()) {
            auto from_copy = parse_map_text(opened->file->map_copy()->second, total);
            // The copy counts only when it parses whole and has a record; otherwise the map stays
            // Damaged and is refused below.
            if (from_copy.state == MapLoad::Loaded && from_copy.record) r.loaded = std::move(from_copy);
        }
    }
    switch (r.loaded.state) {
    case MapLoad::Missing: return r;
    case MapLoad::Damaged: {
        // Texts are made before r is handed on.
        std::string detail = "is damaged (" + r.loaded.detail + ")";
        return refused_as(std::move(r), CloneCode::MapDamaged, map_path, std::move(detail));
    }
    case MapLoad::OtherSize: {
        // Built before the call, since r may be moved from before the other arguments are
        // evaluated.
        std::string message = "The map " + map_path + " is for a source of " + std::to_string(r.loaded.size) +
                              " bytes, not " + std::to_string(total) + "; move it away to start the clone afresh.";
        return refused(std::move(r), CloneCode::MapOtherSize, std::move(message));
    }
    case MapLoad::Loaded: break;
    }
    if (!image_there())
        return refused(std::move(r), CloneCode::MapWithoutImage,
                       "The map " + map_path + " belongs to an image that is not there (" + part_path +
                           "); move the map away to start the clone afresh.");
    const std::string digest_path = digest_file_path(map_path);
    // Already open when the map file was damaged; it is not opened a second time.
    if (!opened) opened = DigestFile::open(map_dir, digest_name, total);
    std::string digest_problem = opened->detail;
    switch (opened->state) {
    case DigestLoad::Missing:
        return refused_as(std::move(r), CloneCode::MapWithoutDigests, map_path,
                          "has no digest file beside it (" + digest_path +
                              "), so what earlier runs read cannot be verified");
    case DigestLoad::Damaged:
    case DigestLoad::OtherSize:
        return refused_as(std::move(r), CloneCode::MapDamaged, map_path,
                          "has a digest file that cannot be used (" + digest_path + ": " + digest_problem + ")");
    case DigestLoad::Loaded: break;
    }
    r.digests = std::move(opened->file);
    // The newest whole map wins: the map file, or the copy a crash left newer than it.
    if (const auto& copy = r.digests->map_copy(); copy && (!r.loaded.record || copy->first > r.loaded.record->generation)) {
        auto from_copy = parse_map_text(copy->second, total);
        if (from_copy.state == MapLoad::Loaded && from_copy.record) r.loaded = std::move(from_copy);
    }
    if (!r.loaded.record)
        return refused_as(std::move(r), CloneCode::MapDamaged, map_path,
                          "was not written by a tarnvik clone with its digest file");
    // Comes after the choice above, since taking the copy can change the generation.
    r.digests->use_generation(r.loaded.record->generation);
    return r;
}

}  // namespace tarnvik::target
