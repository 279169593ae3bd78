// The scan service as the views see it: quick and deep scans of a drive, started by physical
// path, reported through signals on the thread that owns the service.
#pragma once

#include <string>

#include <QObject>
#include <QString>

#include "desktop/services/ServiceMetaTypes.h"

namespace tarnvik::desktop {

class IScanService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IScanService() override = default;

    // physicalPath is the drive's path as its DeviceRecord gives it.
    virtual void startQuickScan(const std::string& physicalPath) = 0;
    virtual void startDeepScan(const std::string& physicalPath) = 0;
    // Pause and resume act on a deep scan only; cancel stops a deep scan, and a quick scan of a
    // partitioned drive before its next partition.
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void cancel() = 0;

signals:
    void stateChanged(QString stateLabel);
    void progressChanged(tarnvik::scan::ScanProgress progress);
    void fileFound(tarnvik::scan::CarvedFile file);
    void quickScanFinished(tarnvik::scan::ScanResults results);
    void deepScanFinished(tarnvik::scan::DeepScanResult result);
    void failed(QString message);
};

// "Idle", "Scanning", "Paused", "Completed", "Cancelled", "Incomplete", "Failed" for the
// ScanState values 0 to 6; "Unknown" for any other value.
QString scanStateLabel(int state);

}  // namespace tarnvik::desktop
