// The map a clone goes on from, taken as the clone takes it: the map file or, when that is torn
// by a crash or older, its copy in the digest file; with the digest file opened for the resume.
// Shared by the clone and by what tells the user, before a clone, whether it can resume.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "os/OutputDirectory.h"
#include "output/CloneResult.h"
#include "output/DigestFile.h"
#include "output/MapFile.h"

namespace tarnvik::target {

struct ResumeMap {
    LoadedMap loaded;                     // Missing: a fresh clone; Loaded: the map to go on from, with its record
    std::unique_ptr<DigestFile> digests;  // Loaded: the digest file, at the generation of that map
    CloneCode refusal = CloneCode::Ok;    // otherwise why the map cannot be gone on from
    std::string message;                  // the refusal as the clone tells it
    // The refusal as a phrase after the map's name ("has no digest file beside it (...) ..."),
    // for the refusals that have one; empty for MapWithoutImage and MapOtherSize.
    std::string detail;
};

// map_name in map_dir (map_path: its path, for messages), for a source of total bytes.
// image_there tells whether the image is there, finished or not (part_path: the unfinished one,
// for messages); it is asked only about a map that could be gone on from.
ResumeMap open_resume_map(os::IOutputDirectory& map_dir, const std::string& map_name, const std::string& map_path,
                          std::uint64_t total, const std::function<bool()>& image_there, const std::string& part_path);

}  // namespace tarnvik::target
