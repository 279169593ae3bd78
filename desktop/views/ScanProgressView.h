// The page of one scan: its progress as a ring, the rate and time left, pause and cancel, the
// files a deep scan carves with a preview of each, and their recovery: one file after a
// confirmation, a selection into a folder, or every file as it is found into the folder chosen
// in the scan wizard (which the scan service's job does). How the scan ended is told as the
// command line tells it: the same counts and verdicts, unreadable areas merged, no file system
// named as such with the deep scan offered. The page owns the recovery service its recoveries
// run in; they share the scan's source, so the page may go while they finish.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include "desktop/services/IScanService.h"
#include "desktop/services/RecoveryServiceInProcess.h"
#include "desktop/services/SourceProvider.h"
#include "desktop/views/SameDriveWarning.h"
#include "desktop/views/UserPrompts.h"

class QLabel;
class QPushButton;

namespace tarnvik::desktop {

class FoundFilesListWidget;
class PreviewPane;
class ScanResultsBrowser;
class ProgressRingWidget;

class ScanProgressView : public QWidget {
    Q_OBJECT
public:
    // Connects to scanService (not owned) and starts nothing: the scan is started once the page
    // exists. physicalPath is the drive being scanned, on which no recovery may be written;
    // autoRecoverFolder (empty when automatic recovery is off) is the folder the scan service
    // recovers every carved file into.
    ScanProgressView(IScanService* scanService, SourceProvider sourceProvider, const QString& title,
                     const QString& physicalPath, const QString& autoRecoverFolder, QWidget* parent = nullptr,
                     UserPrompts prompts = UserPrompts::platform(), OtherDriveCheck isOnOtherDrive = {});

    // "%1 / %2 bytes - %3 KB/s - ETA %4", the rate in units of 1024 bytes.
    static QString progressText(const scan::ScanProgress& progress);
    // type, "_", decimal offset and extension: jpeg_1048576.jpg.
    static QString recoveredFileName(const scan::CarvedFile& file);
    // The entry that preview and recovery work on: one extent over the carved bytes.
    static scan::ScanEntry toScanEntry(const scan::CarvedFile& file);

    // Recoveries the page issued that have not reported their end.
    int recoveriesInFlight() const { return static_cast<int>(targetOffsets_.size()); }

    ProgressRingWidget* progressRing() const { return progressRing_; }
    FoundFilesListWidget* foundList() const { return foundList_; }
    PreviewPane* previewPane() const { return previewPane_; }
    // The tree of a quick scan's entries, shown in place of the found-files list once it ends.
    ScanResultsBrowser* resultsBrowser() const { return resultsBrowser_; }

signals:
    void backRequested();

private:
    void onProgressChanged(const scan::ScanProgress& progress);
    void onStateChanged(scan::ScanState state);
    void togglePause();
    void onScanFailed(const QString& message);
    void onQuickScanFinished(const std::shared_ptr<operations::DriveScan>& scan);
    void onDeepScanFinished(const operations::DeepScanOutcome& outcome);
    void updateRingColor();
    void onFileFound(const scan::CarvedFile& file);
    void onFileRecovered(const scan::CarvedFile& file, const recover::RecoverResult& result,
                         const QString& writtenPath);
    void onPreviewRequested(const scan::CarvedFile& file);
    void onRecoverRequested(const scan::ScanEntry& entry);
    void onRecoverSelectedRequested(const QList<scan::CarvedFile>& files);
    void onRecoveryProgress(const QString& targetPath, int percent);
    void onRecoveryFinished(const QString& targetPath, const recover::RecoverResult& result,
                            const QString& writtenPath);
    // A file's recovery ended: its row (when it has one), the status line and the counts.
    void fileRecovered(std::optional<std::uint64_t> offset, const recover::RecoverResult& result,
                       const QString& writtenPath);
    // The source to read, after recording that a recovery to targetPath writes the file at
    // offset; null (and nothing recorded) when there is no source.
    std::shared_ptr<dal::IBlockSource> beginRecovery(const QString& targetPath, std::uint64_t offset);
    // Recovers file into folder under its recoveredFileName, never replacing a file there.
    void recoverIntoFolder(const scan::CarvedFile& file, const QString& folder);
    // The deep scan of the same drive, on this page, after a quick scan found nothing.
    void startDeepScanInstead();
    void showStatus(const QString& text);
    void endScanControls();
    // "3 files recovered (4.2 MB) to FOLDER", with the unreadable and failed counts.
    void showRecoverySummary();

    IScanService* scanService_;
    SourceProvider sourceProvider_;
    std::unique_ptr<RecoveryServiceInProcess> recoveryService_;
    QString title_;
    QString autoRecoverFolder_;
    QString physicalPath_;
    UserPrompts prompts_;
    OtherDriveCheck isOnOtherDrive_;
    QHash<QString, std::uint64_t> targetOffsets_;  // target path -> offset of the row it reports to
    int foundCount_ = 0;
    int recoveredCount_ = 0;  // recoveries that wrote a file whole
    int damagedCount_ = 0;    // recoveries that wrote a file with unreadable bytes
    int failedCount_ = 0;     // recoveries that wrote nothing
    int alreadyThereCount_ = 0;  // of those written, left by an earlier run (counted above too)
    std::uint64_t recoveredBytes_ = 0;  // written by the recoveries, whole or not
    QString recoveryFolder_;            // where the last file written went
    QString lastFailure_;               // the last failed recovery's reason
    bool finished_ = false;   // the scan ran to its end; never set by a failure or a cancel
    operations::Verdict verdict_ = operations::Verdict::Done;  // of the scan, once finished
    ProgressRingWidget* progressRing_ = nullptr;
    QLabel* heading_ = nullptr;  // "Scanning %1", then "Scan of %1" once the scan has ended
    QLabel* stageLabel_ = nullptr;
    QLabel* statsLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* recoveryLabel_ = nullptr;  // what the recoveries wrote, and where
    QPushButton* deepScanButton_ = nullptr;  // shown when a quick scan found no file system
    QPushButton* openFolderButton_ = nullptr;  // shown once a file was recovered: its folder
    FoundFilesListWidget* foundList_ = nullptr;
    PreviewPane* previewPane_ = nullptr;
    ScanResultsBrowser* resultsBrowser_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    bool paused_ = false;
};

}  // namespace tarnvik::desktop
