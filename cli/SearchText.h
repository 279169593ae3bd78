// The progress line of the lost-volume search's sweep, shared by partitions, quick and recover.
#pragma once

#include <string>

#include "deep/ScanProgress.h"

namespace tarnvik::cli {

// "searching  42.0%  ... of ... bytes  812.3 MiB/s  0:00:07 left"
std::string search_progress_text(const scan::ScanProgress& p);

}  // namespace tarnvik::cli
