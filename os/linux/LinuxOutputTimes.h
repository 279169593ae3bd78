// What the Linux output files share with the setting of a folder's times.
#pragma once

#include "os/OutputTimes.h"

namespace tarnvik::os {

// The known times of `times` set, the others left as they are: with a null path those of the
// open file at (futimens), else those of path below at (utimensat, a final link not followed).
// True when there was nothing to set.
bool set_times_at(int at, const char* path, const OutputTimes& times);

}  // namespace tarnvik::os
