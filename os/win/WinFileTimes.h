// Setting the times of an open file or folder on Windows, shared by the output files and the
// folders of a recovery.
#pragma once

// windows.h first, on its own: the headers after it need its types.
#include <windows.h>

#include "os/OutputTimes.h"

namespace tarnvik::os {

// SetFileTime with the known times; the absent ones are left as they are.
bool set_handle_times(HANDLE handle, const OutputTimes& times);

}  // namespace tarnvik::os
