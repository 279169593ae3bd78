// Refusing outputs (recovered files, image files) that are the source itself or would land on
// the drive being read.
#pragma once

#include <string>

namespace tarnvik::cli {

// True, after printing why on standard error, when output is the source itself or a file
// written there could land on the drive or image at source. what names the output in the
// message ("image", "output folder"). The caller then stops with kExitUsage.
bool refuse_if_on_source(const std::string& source, const std::string& output, const std::string& what);

}  // namespace tarnvik::cli
