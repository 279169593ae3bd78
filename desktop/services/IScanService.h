// The scan service as the views see it: quick and deep scans of a drive, started by physical
// path, reported through signals on the thread that owns the service.
#pragma once

#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include "desktop/services/ServiceMetaTypes.h"
#include "records/IBlockSource.h"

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

    // The source the scan reads, shared with whoever reads it too (previews, recoveries): null
    // until the drive has been opened, and when it could not be.
    virtual std::shared_ptr<dal::IBlockSource> currentSource() const = 0;

signals:
    void stateChanged(tarnvik::scan::ScanState state);
    void progressChanged(tarnvik::scan::ScanProgress progress);
    void fileFound(tarnvik::scan::CarvedFile file);
    // A deep scan with a recovery folder: file recovered into it as it was found (writtenPath,
    // UTF-8, empty when no name was tried), right after its fileFound.
    void fileRecovered(tarnvik::scan::CarvedFile file, tarnvik::recover::RecoverResult result, QString writtenPath);
    // The scan's one copy, shared by whoever receives it: a drive's hundreds of thousands of
    // entries are never copied on their way to the results page, which takes them over.
    void quickScanFinished(std::shared_ptr<tarnvik::operations::DriveScan> scan);
    void deepScanFinished(tarnvik::operations::DeepScanOutcome outcome);
    void failed(QString message);
};

// "Idle", "Scanning", "Paused", "Completed", "Cancelled", "Incomplete", "Failed".
QString scanStateLabel(scan::ScanState state);

}  // namespace tarnvik::desktop
