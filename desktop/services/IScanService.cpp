// The state labels of a scan.
#include "desktop/services/IScanService.h"

namespace tarnvik::desktop {

QString scanStateLabel(scan::ScanState state) { return QString::fromLatin1(scan::scan_state_name(state)); }

}  // namespace tarnvik::desktop
