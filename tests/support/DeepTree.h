// A folder tree many levels deep with a small file at every level, written through a mounted
// file system, for the tests that every path of a deep tree is listed as it is.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace tarnvik::testkit {

// Writes level0/level1/.../level<levels - 1> below root, each folder holding a file.txt of a
// few bytes. Returns every folder's and file's path from root, with a leading "/".
std::set<std::string> write_deep_tree(const std::filesystem::path& root, int levels);

}  // namespace tarnvik::testkit
