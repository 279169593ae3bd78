// Writing a small file (a checkpoint, a map) so that a crash or power loss leaves either its
// previous contents or the new ones, never a mixture.
#pragma once

#include <string>

namespace tarnvik::os {

// The contents go to path + ".tmp" (a stale file or a link planted at that name is removed
// first, never followed), are synced, and only then renamed over path. False when any step
// failed; path then still holds what it held. path is UTF-8.
bool write_file_durably(const std::string& path, const std::string& contents);

}  // namespace tarnvik::os
