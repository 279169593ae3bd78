// The Sleuth Kit's view of a volume image, to compare a parser's paths with: `fls -r -p`, one
// entry per line. Tests using it should start with TARNVIK_REQUIRE_TOOLS("fls").
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tarnvik::testkit {

struct SleuthKitEntry {
    bool deleted = false;
    bool directory = false;
};

// Paths as the parsers build them ("/" + fls's path), live and deleted; on failure records a
// test failure with fls's output and returns nothing. fls's virtual files ($MBR, $FAT1, ...,
// $OrphanFiles and what is under it) are left out: no parser reports them.
std::map<std::string, SleuthKitEntry> sleuth_kit_paths(const std::filesystem::path& image);

}  // namespace tarnvik::testkit
