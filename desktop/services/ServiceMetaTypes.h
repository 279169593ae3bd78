// The records that services hand across threads in queued signals, declared to Qt's meta-type
// system under their qualified names, and the one call that registers them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QList>
#include <QMetaType>

#include "deep/CarvedFile.h"
#include "deep/DeepScanResult.h"
#include "deep/ScanProgress.h"
#include "deep/ScanState.h"
#include "desktop/services/DeviceDetailResult.h"
#include "desktop/services/SelectionRecoveryReport.h"
#include "operations/CloneJob.h"
#include "operations/DeepScanJob.h"
#include "operations/QuickScanDrive.h"
#include "output/CloneResult.h"
#include "records/DeviceRecord.h"
#include "recover/RecoverResult.h"
#include "scan/ScanEntry.h"

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(tarnvik::dal::DeviceRecord)
Q_DECLARE_METATYPE(std::vector<tarnvik::dal::DeviceRecord>)
Q_DECLARE_METATYPE(tarnvik::scan::ScanEntry)
Q_DECLARE_METATYPE(tarnvik::scan::ScanResults)
Q_DECLARE_METATYPE(tarnvik::scan::CarvedFile)
Q_DECLARE_METATYPE(tarnvik::scan::ScanProgress)
Q_DECLARE_METATYPE(tarnvik::scan::ScanState)
Q_DECLARE_METATYPE(tarnvik::scan::DeepScanResult)
Q_DECLARE_METATYPE(tarnvik::operations::DriveScan)
Q_DECLARE_METATYPE(std::shared_ptr<tarnvik::operations::DriveScan>)
Q_DECLARE_METATYPE(tarnvik::operations::DeepScanOutcome)
Q_DECLARE_METATYPE(tarnvik::operations::CloneJobProgress)
Q_DECLARE_METATYPE(tarnvik::recover::RecoverResult)
Q_DECLARE_METATYPE(tarnvik::target::CloneResult)
Q_DECLARE_METATYPE(tarnvik::desktop::DeviceDetailResult)
Q_DECLARE_METATYPE(tarnvik::desktop::SelectionRecoveryProgress)
Q_DECLARE_METATYPE(tarnvik::desktop::SelectionRecoverySummary)

namespace tarnvik::desktop {

// Registers every record above, and QList<tarnvik::scan::CarvedFile>. Safe to call any number
// of times from any thread; every service calls it on construction.
void registerServiceMetaTypes();

}  // namespace tarnvik::desktop
