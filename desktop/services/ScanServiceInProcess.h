// The scan service in the program's own process: quick scans on a QuickScanRunner whose
// results come back through a future, deep scans on a DeepScanSession polled every 200 ms.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>

#include "deep/DeepScanSession.h"
#include "desktop/services/DeviceOpener.h"
#include "desktop/services/IScanService.h"
#include "desktop/services/QuickScanRunner.h"
#include "records/IBlockSource.h"

namespace tarnvik::desktop {

class ScanServiceInProcess final : public IScanService {
    Q_OBJECT
public:
    // Drives are opened with os::open_raw_device unless another opener is given.
    explicit ScanServiceInProcess(QObject* parent = nullptr);
    explicit ScanServiceInProcess(DeviceOpener opener, QObject* parent = nullptr);
    // Cancels both scans, waits for the quick scan's result task, then joins the workers and
    // closes the drive; nothing is emitted afterwards.
    ~ScanServiceInProcess() override;

    void startQuickScan(const std::string& physicalPath) override;
    void startDeepScan(const std::string& physicalPath) override;
    // The quick scan of the one partition of that index (as the partition table numbers it).
    void startQuickScanOfPartition(const std::string& physicalPath, int partitionIndex);
    // The search for lost files: the quick scan with the lost-volume search over the whole drive
    // (operations::quick_scan_with_search), its sweep's progress polled as a deep scan's, its
    // results, rebuilt volumes included, delivered by quickScanFinished.
    void startSearchScan(const std::string& physicalPath);
    void startSearchScanOnSource(dal::IBlockSource& source);
    void pause() override;
    void resume() override;
    void cancel() override;

    // source must outlive the scan. A scan still running on this service is ended first (its
    // results are not delivered).
    void startQuickScanOnSource(dal::IBlockSource& source, std::optional<int> onlyPartition = std::nullopt);
    void startDeepScanOnSource(dal::IBlockSource& source);

    // The source of the scan started last; null before the first.
    dal::IBlockSource* currentSource() const { return currentSource_; }

private:
    struct SearchRun;
    bool openSource(const std::string& physicalPath);
    void endSearchScan();
    void endQuickScan();
    void endDeepScan();
    void poll();

    DeviceOpener opener_;
    dal::IBlockSource* currentSource_ = nullptr;
    std::unique_ptr<dal::IBlockSource> ownedSource_;
    std::unique_ptr<QuickScanRunner> quickRunner_;
    QFuture<scan::ScanResults> quickTask_;  // joins quickRunner_ and copies its results
    QPointer<QFutureWatcher<scan::ScanResults>> quickWatcher_;
    std::unique_ptr<scan::DeepScanSession> deepSession_;
    std::shared_ptr<SearchRun> searchRun_;  // the running search's progress and stop request
    QFuture<scan::ScanResults> searchTask_;
    QPointer<QFutureWatcher<scan::ScanResults>> searchWatcher_;
    QTimer pollTimer_;
};

}  // namespace tarnvik::desktop
