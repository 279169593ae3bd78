// The block source a scan page reads found files through: that scan's currently open source.
#pragma once

#include <functional>

#include "records/IBlockSource.h"

namespace tarnvik::desktop {

// Returns null when there is no open source.
using SourceProvider = std::function<dal::IBlockSource*()>;

}  // namespace tarnvik::desktop
