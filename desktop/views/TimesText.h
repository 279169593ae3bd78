// A found file's times for people: one line per time the volume holds, in UTC, as the
// results browser's tooltips and the preview pane show them.
#pragma once

#include <QString>

#include "scan/FileTimes.h"

namespace tarnvik::desktop {

// "Modified 2023-07-14 10:22:32 UTC", then the created, accessed and changed times the entry
// has, joined by separator; empty when it has none.
QString timesText(const scan::FileTimes& times, const QString& separator = QStringLiteral("\n"));

}  // namespace tarnvik::desktop
