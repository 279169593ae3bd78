// A drive that fails in four places, as the tests of clone-then-recover need it: an MBR made by
// sfdisk with one FAT32 partition (mkfs.vfat and mtools) holding 60 files, and four 4 KiB-aligned
// areas (FUSE fails whole pages) that each straddle the end of one file's data and the start of
// the next, so that 8 files are damaged and the metadata is whole. Serve the image failing with
// NbdFailingFile(dir, image, bad_map).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "records/ReadFailure.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::testkit {

struct FailingDrive {
    std::filesystem::path image;    // the drive's bytes, all readable
    std::filesystem::path bad_map;  // a ddrescue mapfile whose '-' areas are the failing ones
    std::map<std::string, std::vector<std::uint8_t>> files;  // "/F01.BIN" -> contents
    std::set<std::string> damaged;                           // the paths of the 8 files the areas touch
    std::vector<dal::ReadFailure> areas;                     // drive offsets, in order
};

// Tools: sfdisk, truncate, dd, mkfs.vfat, mmd, mcopy, mdel, mdeltree. Records a test failure and
// returns false when a step fails.
bool make_failing_drive(const TempDir& dir, FailingDrive& drive);

}  // namespace tarnvik::testkit
