// Registration of the records that cross threads in queued signals.
#include "desktop/services/ServiceMetaTypes.h"

namespace tarnvik::desktop {

// A function-local static is initialised once, and other threads that arrive meanwhile wait for
// it, so the types are registered by the time any caller returns. A record newly sent through a
// queued signal needs its declaration in the header and a line here.
void registerServiceMetaTypes() {
    // Qt makes each registration once; the statics only spare the repeated calls.
    static const bool registered = [] {
        qRegisterMetaType<std::string>();
        qRegisterMetaType<dal::DeviceRecord>();
        qRegisterMetaType<std::vector<dal::DeviceRecord>>();
        qRegisterMetaType<scan::ScanEntry>();
        qRegisterMetaType<scan::ScanResults>();
        qRegisterMetaType<scan::CarvedFile>();
        // Has no declaration in the header: Qt declares a QList of a known element type by itself.
        qRegisterMetaType<QList<scan::CarvedFile>>();
        qRegisterMetaType<scan::ScanProgress>();
        qRegisterMetaType<scan::ScanState>();
        qRegisterMetaType<scan::DeepScanResult>();
        qRegisterMetaType<operations::DriveScan>();
        qRegisterMetaType<std::shared_ptr<operations::DriveScan>>();
        qRegisterMetaType<operations::DeepScanOutcome>();
        qRegisterMetaType<operations::CloneJobProgress>();
        qRegisterMetaType<recover::RecoverResult>();
        qRegisterMetaType<target::CloneResult>();
        qRegisterMetaType<DeviceDetailResult>();
        qRegisterMetaType<SelectionRecoveryProgress>();
        qRegisterMetaType<SelectionRecoverySummary>();
        return true;
    }();
    (void)registered;
}

}  // namespace tarnvik::desktop
