// The block source a scan page reads found files through: that scan's open source, shared with
// the reads that use it, so that it stays open until the last of them is done.
#pragma once

#include <functional>
#include <memory>

#include "records/IBlockSource.h"

namespace tarnvik::desktop {

// Returns null when there is no open source.
using SourceProvider = std::function<std::shared_ptr<dal::IBlockSource>()>;

}  // namespace tarnvik::desktop
