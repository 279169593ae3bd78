// The detail pane's text for what a search for lost partitions found: one line per volume the
// drive's table does not hold, with where it starts, its size, file system, label and how it was
// found.
#pragma once

#include <string>

#include "operations/LostVolumeSearch.h"

namespace tarnvik::desktop {

// "Found 2 lost volumes:\n  FAT32 at byte 1048576, 44.0 MB, label CAMERA (boot sector)\n...";
// then how to read them; "No lost volumes found\n". Volumes the table holds are left out, and an
// interrupted or partly unreadable search says so on a last line.
std::string lostVolumesText(const operations::LostVolumeListing& listing);

}  // namespace tarnvik::desktop
