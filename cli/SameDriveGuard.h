// Refusing outputs (recovered files, image files) that would land on the drive being read.
#pragma once

#include <string>

namespace tarnvik::cli {

// True, after printing why on standard error, when a file written at output could land on the
// drive or image at source. The caller then stops with kExitUsage.
bool refuse_if_on_source(const std::string& source, const std::string& output);

}  // namespace tarnvik::cli
