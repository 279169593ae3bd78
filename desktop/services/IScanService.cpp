// The state labels of a scan.
#include "desktop/services/IScanService.h"

namespace tarnvik::desktop {

QString scanStateLabel(int state) {
    static const char* const kLabels[] = {"Idle",      "Scanning",   "Paused", "Completed",
                                          "Cancelled", "Incomplete", "Failed"};
    if (state < 0 || state >= static_cast<int>(std::size(kLabels))) return QStringLiteral("Unknown");
    return QString::fromLatin1(kLabels[state]);
}

}  // namespace tarnvik::desktop
