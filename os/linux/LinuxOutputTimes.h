// What the Linux output files share with the setting of a folder's times.
#pragma once

#include <ctime>

#include "os/OutputTimes.h"

namespace tarnvik::os {

// A time for utimensat and futimens: UTIME_OMIT when absent, so the system keeps its own.
timespec timespec_for(FileTime time);

}  // namespace tarnvik::os
