// The scan service in the program's own process: the shared layer's quick scan of a drive (with
// or without the search for lost volumes) and its deep-scan job, each run by a task of Qt's
// global pool that opens the drive itself. The task owns the opened source together with whoever
// reads it (previews, recoveries), so the service can go at any time: the scan is cancelled, and
// the drive is closed once the last reader is done with it. The user-interface thread never reads the drive.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>

#include "desktop/services/DeviceOpener.h"
#include "desktop/services/IScanService.h"
#include "desktop/services/UiRelay.h"

namespace tarnvik::desktop {

class ScanServiceInProcess final : public IScanService {
    Q_OBJECT
public:
    // Drives are opened with the platform's open_raw_device unless another opener is given.
    explicit ScanServiceInProcess(QObject* parent = nullptr);
    explicit ScanServiceInProcess(DeviceOpener opener, QObject* parent = nullptr);
    // Cancels the scan and returns at once; nothing is emitted afterwards.
    ~ScanServiceInProcess() override;

    void startQuickScan(const std::string& physicalPath) override;
    void startDeepScan(const std::string& physicalPath) override;
    // The quick scan of the one partition of that index (as the partition table numbers it).
    void startQuickScanOfPartition(const std::string& physicalPath, int partitionIndex);
    // A deep scan that recovers every carved file into recoveryFolder (UTF-8) as it is found,
    // named type_offset.extension and never replacing a file there. A folder that is on the
    // drive, or cannot be made, fails the scan before it starts.
    void startDeepScan(const std::string& physicalPath, const std::string& recoveryFolder);
    // The search for lost files: the quick scan with the lost-volume search over the whole drive
    // (operations::quick_scan_with_search), the sweep's progress told as a deep scan's, its
    // results, rebuilt volumes included, delivered by quickScanFinished; a cancel ends the sweep
    // at its next piece, and what was found before is delivered with the state Cancelled.
    void startSearchScan(const std::string& physicalPath);
    void pause() override;
    void resume() override;
    void cancel() override;

    // Scans of a source already open. A scan still running on this service is ended first (its
    // results are not delivered).
    void startQuickScanOnSource(std::shared_ptr<dal::IBlockSource> source,
                                std::optional<int> onlyPartition = std::nullopt);
    void startDeepScanOnSource(std::shared_ptr<dal::IBlockSource> source, const std::string& recoveryFolder = {});
    void startSearchScanOnSource(std::shared_ptr<dal::IBlockSource> source);

    std::shared_ptr<dal::IBlockSource> currentSource() const override { return source_; }

private:
    struct DeepRun;
    struct QuickEnd;
    struct DeepEnd;

    void startQuick(const std::string& path, std::shared_ptr<dal::IBlockSource> given, std::optional<int> partition,
                    bool search = false);
    void startDeep(const std::string& path, std::shared_ptr<dal::IBlockSource> given, const std::string& folder);
    // Ends the scan started last: cancelled, and nothing more of it delivered.
    void endScan();
    void onOpened(std::shared_ptr<dal::IBlockSource> source);
    void onDeepRunning(std::shared_ptr<DeepRun> run);
    void poll();

    DeviceOpener opener_;
    std::shared_ptr<dal::IBlockSource> source_;
    std::shared_ptr<std::atomic<bool>> cancel_;  // the running scan's
    std::shared_ptr<UiRelay> relay_;             // the running scan's way back; detached when it ends
    std::shared_ptr<DeepRun> deep_;              // the running deep scan, once its job has started
    bool pauseAsked_ = false;                    // applied to the job once it runs
    QPointer<QObject> watcher_;                  // the running scan's result
    QTimer pollTimer_;                           // progress and state of the deep scan
};

}  // namespace tarnvik::desktop
