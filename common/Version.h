// The version of the programs as --version prints it: "0.1.0", and when built from a git
// checkout the commit, "0.1.0 (git 1a2b3c4d5e6f)". Defined by a source the build writes
// (cmake/WriteVersion.cmake), linked into the programs through tarnvik_version only.
#pragma once

namespace tarnvik {

const char* version_text();

}  // namespace tarnvik
