// How a service opens a drive: the platform's open_raw_device unless a caller (a test, or the
// desktop working on image files) hands in another opener.
#pragma once

#include "operations/SourceOpener.h"

namespace tarnvik::desktop {

// Gives the opened device for a physical path, or null when it cannot be opened.
using DeviceOpener = operations::SourceOpener;

}  // namespace tarnvik::desktop
