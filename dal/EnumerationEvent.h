// A drive arrival or removal as the enumerator reports it: with the whole record.
#pragma once

#include "records/DeviceRecord.h"

namespace tarnvik::dal {

struct EnumerationEvent {
    enum Kind : int { Added = 0, Removed = 1 };
    int kind = Added;
    // Added: the freshly described drive. Removed: the last record known for the path, or a
    // record carrying only the path when none was known.
    DeviceRecord device;
};

}  // namespace tarnvik::dal
