// The scan page: layout, the scan's signals shown, and every way of recovering a found file.
#include "desktop/views/ScanProgressView.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "common/CapacityText.h"
#include "desktop/services/ScannedVolume.h"
#include "desktop/views/FoundFilesListWidget.h"
#include "desktop/views/PreviewPane.h"
#include "desktop/views/ProgressRingWidget.h"
#include "desktop/views/RecoveryFolderPrompt.h"
#include "desktop/views/ScanResultsBrowser.h"
#include "desktop/views/ThemeLooks.h"
#include "desktop/views/ThumbnailCache.h"
#include "desktop/views/WriteConfirmationDialog.h"
#include "operations/DeepScanJob.h"
#include "operations/Verdict.h"

namespace tarnvik::desktop {
namespace {

const QColor kSuccessColor(0x10, 0xB9, 0x81);
const QColor kWarningColor(0xF5, 0x9E, 0x0B);
const QColor kFailureColor(0xEF, 0x44, 0x44);

const QString kDeepScanHint = QStringLiteral("A deep scan can still find files by their contents.");

QLabel* centredLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// Why a quick scan listed nothing, for people; %1 is the drive's title.
QString nothingScannedText(const scan::ScanResults& results, const QString& title) {
    switch (results.outcome) {
    case scan::ScanOutcome::Unreadable:
        return QStringLiteral("The file system on %1 cannot be read: its boot sector or first metadata could not be "
                              "read. %2")
            .arg(title, kDeepScanHint);
    case scan::ScanOutcome::DamagedField:
        return QStringLiteral("The %1file system on %2 is damaged: %3. %4")
            .arg(results.file_system.empty() ? QString() : QString::fromStdString(results.file_system + " "), title,
                 results.damaged_field.empty() ? QStringLiteral("a field of its boot sector is impossible")
                                               : QString::fromStdString(results.damaged_field),
                 kDeepScanHint);
    case scan::ScanOutcome::NotRecognised:
    case scan::ScanOutcome::Parsed: break;
    }
    return QStringLiteral("No FAT32, NTFS or exFAT file system was found on %1. %2").arg(title, kDeepScanHint);
}

}  // namespace

ScanProgressView::ScanProgressView(IScanService* scanService, SourceProvider sourceProvider, const QString& title,
                                   const QString& physicalPath, const QString& autoRecoverFolder, QWidget* parent,
                                   UserPrompts prompts, OtherDriveCheck isOnOtherDrive)
    : QWidget(parent),
      scanService_(scanService),
      sourceProvider_(std::move(sourceProvider)),
      recoveryService_(std::make_unique<RecoveryServiceInProcess>()),
      title_(title),
      autoRecoverFolder_(autoRecoverFolder),
      physicalPath_(physicalPath),
      prompts_(std::move(prompts)),
      isOnOtherDrive_(isOnOtherDrive ? std::move(isOnOtherDrive) : OtherDriveCheck(desktop::isOnOtherDrive)) {
    auto* layout = new QVBoxLayout(this);
    auto* backRow = new QHBoxLayout;
    auto* backButton = new QPushButton(QStringLiteral("< Back to Dashboard"), this);
    backRow->addWidget(backButton);
    backRow->addStretch(1);
    layout->addLayout(backRow);

    heading_ = new QLabel(QStringLiteral("Scanning %1").arg(title), this);
    heading_->setObjectName(QStringLiteral("heading"));
    heading_->setProperty("heading", true);
    layout->addWidget(heading_);
    if (!autoRecoverFolder_.isEmpty()) {
        auto* autoLabel = new QLabel(QStringLiteral("Auto-recovering found files to: %1").arg(autoRecoverFolder_),
                                     this);
        autoLabel->setWordWrap(true);
        layout->addWidget(autoLabel);
    }

    progressRing_ = new ProgressRingWidget(this);
    layout->addWidget(progressRing_, 0, Qt::AlignHCenter);
    stageLabel_ = centredLabel(QStringLiteral("Signature carving"), this);
    stageLabel_->setObjectName(QStringLiteral("stageLabel"));
    layout->addWidget(stageLabel_);
    statsLabel_ = centredLabel(QString(), this);
    statsLabel_->setObjectName(QStringLiteral("statsLabel"));
    statsLabel_->setProperty("muted", true);
    layout->addWidget(statsLabel_);
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    statusLabel_->setWordWrap(true);
    statusLabel_->hide();
    layout->addWidget(statusLabel_);
    recoveryLabel_ = new QLabel(this);
    recoveryLabel_->setObjectName(QStringLiteral("recoveryLabel"));
    recoveryLabel_->setWordWrap(true);
    recoveryLabel_->hide();
    layout->addWidget(recoveryLabel_);
    auto* hintRow = new QHBoxLayout;
    deepScanButton_ = new QPushButton(QStringLiteral("Run a Deep Scan"), this);
    deepScanButton_->setObjectName(QStringLiteral("deepScanButton"));
    markPrimary(deepScanButton_);
    deepScanButton_->hide();
    hintRow->addWidget(deepScanButton_);
    openFolderButton_ = new QPushButton(QStringLiteral("Open Folder"), this);
    openFolderButton_->setObjectName(QStringLiteral("openFolderButton"));
    openFolderButton_->hide();
    hintRow->addWidget(openFolderButton_);
    hintRow->addStretch(1);
    layout->addLayout(hintRow);

    // The list (or the tree) beside the preview, which gets room to show a picture; the user
    // moves the boundary between them.
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    foundList_ = new FoundFilesListWidget(split);
    foundList_->setThumbnailCache(new ThumbnailCache(sourceProvider_, this));
    resultsBrowser_ = new ScanResultsBrowser(sourceProvider_, physicalPath_, split, prompts_, isOnOtherDrive_);
    resultsBrowser_->hide();
    previewPane_ = new PreviewPane(split);
    split->addWidget(foundList_);
    split->addWidget(resultsBrowser_);
    split->addWidget(previewPane_);
    split->setSizes({660, 660, 440});  // in proportion: the list or the tree, and the preview
    layout->addWidget(split, 1);

    auto* buttonRow = new QHBoxLayout;
    pauseButton_ = new QPushButton(QStringLiteral("Pause"), this);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    buttonRow->addWidget(pauseButton_);
    buttonRow->addWidget(cancelButton_);
    layout->addLayout(buttonRow);

    connect(backButton, &QPushButton::clicked, this, &ScanProgressView::backRequested);
    connect(pauseButton_, &QPushButton::clicked, this, &ScanProgressView::togglePause);
    connect(cancelButton_, &QPushButton::clicked, scanService_, &IScanService::cancel);
    connect(deepScanButton_, &QPushButton::clicked, this, &ScanProgressView::startDeepScanInstead);
    connect(openFolderButton_, &QPushButton::clicked, this, [this] {
        if (prompts_.openFolder && !recoveryFolder_.isEmpty()) prompts_.openFolder(recoveryFolder_);
    });
    connect(scanService_, &IScanService::progressChanged, this, &ScanProgressView::onProgressChanged);
    connect(scanService_, &IScanService::stateChanged, this, &ScanProgressView::onStateChanged);
    connect(scanService_, &IScanService::fileFound, this, &ScanProgressView::onFileFound);
    connect(scanService_, &IScanService::fileRecovered, this, &ScanProgressView::onFileRecovered);
    connect(foundList_, &FoundFilesListWidget::previewRequested, this, &ScanProgressView::onPreviewRequested);
    connect(resultsBrowser_, &ScanResultsBrowser::selectedEntryChanged, this, [this](const scan::ScanEntry& entry) {
        if (auto source = sourceProvider_ ? sourceProvider_() : nullptr) previewPane_->showPreview(source, entry);
    });
    connect(foundList_, &FoundFilesListWidget::recoverSelectedRequested, this,
            &ScanProgressView::onRecoverSelectedRequested);
    connect(previewPane_, &PreviewPane::recoverRequested, this, &ScanProgressView::onRecoverRequested);
    connect(recoveryService_.get(), &IRecoveryService::recoveryProgress, this, &ScanProgressView::onRecoveryProgress);
    connect(recoveryService_.get(), &IRecoveryService::recoveryFinished, this, &ScanProgressView::onRecoveryFinished);
    connect(scanService_, &IScanService::deepScanFinished, this, &ScanProgressView::onDeepScanFinished);
    connect(scanService_, &IScanService::quickScanFinished, this, &ScanProgressView::onQuickScanFinished);
    connect(scanService_, &IScanService::failed, this, &ScanProgressView::onScanFailed);
}

QString ScanProgressView::progressText(const scan::ScanProgress& progress) {
    const QString eta = progress.eta_valid ? QString::number(progress.eta_seconds) + QLatin1Char('s')
                                           : QStringLiteral("--");
    return QStringLiteral("%1 / %2 bytes - %3 KB/s - ETA %4")
        .arg(progress.bytes_done)
        .arg(progress.bytes_total)
        .arg(progress.bytes_per_second / 1024.0, 0, 'f', 1)
        .arg(eta);
}

QString ScanProgressView::recoveredFileName(const scan::CarvedFile& file) {
    return QString::fromStdString(operations::carved_entry(file).name);
}

scan::ScanEntry ScanProgressView::toScanEntry(const scan::CarvedFile& file) { return operations::carved_entry(file); }

void ScanProgressView::onProgressChanged(const scan::ScanProgress& progress) {
    progressRing_->setPercent(progress.percent);
    statsLabel_->setText(progressText(progress));
}

void ScanProgressView::onStateChanged(scan::ScanState state) {
    const bool running = state == scan::ScanState::Scanning || state == scan::ScanState::Paused;
    pauseButton_->setEnabled(running);
    cancelButton_->setEnabled(running);
}

void ScanProgressView::togglePause() {
    if (!paused_) {
        scanService_->pause();
        pauseButton_->setText(QStringLiteral("Resume"));
    } else {
        scanService_->resume();
        pauseButton_->setText(QStringLiteral("Pause"));
    }
    paused_ = !paused_;
}

void ScanProgressView::endScanControls() {
    heading_->setText(QStringLiteral("Scan of %1").arg(title_));
    pauseButton_->setEnabled(false);
    cancelButton_->setEnabled(false);
}

void ScanProgressView::showStatus(const QString& text) {
    statusLabel_->setText(text);
    statusLabel_->show();
}

void ScanProgressView::onScanFailed(const QString& message) {
    stageLabel_->setText(QStringLiteral("Failed"));
    showStatus(message);
    endScanControls();
    progressRing_->setRingColor(kFailureColor);
}

void ScanProgressView::onQuickScanFinished(const std::shared_ptr<operations::DriveScan>& scan) {
    const auto& results = scan->results;
    progressRing_->setPercent(100);
    endScanControls();
    finished_ = true;
    verdict_ = operations::quick_scan_verdict(results);
    const auto deleted = std::count_if(results.entries.begin(), results.entries.end(),
                                       [](const scan::ScanEntry& e) { return e.deleted; });
    statsLabel_->setText(QStringLiteral("%1 entries found (%2 deleted)").arg(results.entries.size()).arg(deleted));
    foundList_->hide();
    QStringList status;
    if (operations::nothing_scanned(results)) {
        // A blank or quick-formatted drive looks like this: the deep scan is the way on.
        stageLabel_->setText(QStringLiteral("No file system found"));
        status << nothingScannedText(results, title_);
        deepScanButton_->show();
        previewPane_->hide();  // nothing to preview
    } else {
        stageLabel_->setText(QStringLiteral("Completed"));
        // The entries are browsed in the tree, and recovered from it; its volumes are named from
        // the layout the scan read.
        // Taken over, not copied: the browser shares the scan's one copy of its entries.
        resultsBrowser_->setResults(std::shared_ptr<scan::ScanResults>(scan, &scan->results),
                                    describeScannedVolumes(*scan));
        resultsBrowser_->show();
    }
    if (!results.read_failures.empty())
        status << QStringLiteral("Metadata could not be read: %1; files stored there may be missing from the list.")
                      .arg(QString::fromStdString(operations::read_failures_summary(results.read_failures)));
    // What the parser could not read or trust, and the boot sectors read from their copies, in the
    // command line's words.
    for (const auto& line : operations::metadata_damage_lines(results.damage)) status << QString::fromStdString(line);
    for (const auto& line : operations::boot_sector_backup_lines(results.boot_sector_backups))
        status << QString::fromStdString(line);
    if (!status.isEmpty()) showStatus(status.join(QLatin1Char('\n')));
    updateRingColor();
}

void ScanProgressView::onDeepScanFinished(const operations::DeepScanOutcome& outcome) {
    const auto& result = outcome.scan;
    QStringList status;
    const auto areas = operations::merged_defects(result.defects);
    if (!areas.empty())
        status << QStringLiteral("Skipped regions: %1 (%2 bytes could not be read)")
                      .arg(areas.size())
                      .arg(operations::defect_bytes(areas));
    if (!autoRecoverFolder_.isEmpty())
        status << QStringLiteral("Recovered automatically: %1 of %2 found files whole, %3 with unreadable bytes, %4 "
                                 "failed.")
                      .arg(result.carved.size() - outcome.recover_failures - outcome.recover_unreadable)
                      .arg(result.carved.size())
                      .arg(outcome.recover_unreadable)
                      .arg(outcome.recover_failures);
    if (!status.isEmpty()) showStatus(status.join(QLatin1Char('\n')));
    endScanControls();
    verdict_ = outcome.verdict();
    // Only a sweep to the end is a finished scan; the others keep the percentage reached.
    switch (result.status) {
    case scan::DeepScanStatus::Completed:
        progressRing_->setPercent(100);
        stageLabel_->setText(QStringLiteral("Completed"));
        // The rate and time left of the last moment say nothing once the sweep is over.
        statsLabel_->setText(QStringLiteral("%1 %2 found in %3")
                                 .arg(result.carved.size())
                                 .arg(result.carved.size() == 1 ? QStringLiteral("file") : QStringLiteral("files"))
                                 .arg(QString::fromStdString(capacity_text(result.bytes_total))));
        finished_ = true;
        updateRingColor();
        break;
    case scan::DeepScanStatus::Cancelled: stageLabel_->setText(QStringLiteral("Cancelled")); break;
    case scan::DeepScanStatus::Failed:
        stageLabel_->setText(QStringLiteral("Failed"));
        progressRing_->setRingColor(kFailureColor);
        break;
    case scan::DeepScanStatus::LimitReached: stageLabel_->setText(QStringLiteral("Incomplete")); break;
    }
}

void ScanProgressView::updateRingColor() {
    if (!finished_) return;
    // Green only for a scan that read everything and whose every carved file is back whole.
    QColor color = kSuccessColor;
    if (verdict_ == operations::Verdict::Failed) color = kFailureColor;
    else if (verdict_ != operations::Verdict::Done || damagedCount_ > 0) color = kWarningColor;
    // Files still to be recovered count against the scan only where it was to recover them all.
    else if (!autoRecoverFolder_.isEmpty() && recoveredCount_ < foundCount_) color = kWarningColor;
    progressRing_->setRingColor(color);
}

void ScanProgressView::onFileFound(const scan::CarvedFile& file) {
    foundList_->addFile(file);
    ++foundCount_;
}

void ScanProgressView::onFileRecovered(const scan::CarvedFile& file, const recover::RecoverResult& result,
                                       const QString& writtenPath) {
    fileRecovered(file.offset, result, writtenPath);
}

std::shared_ptr<dal::IBlockSource> ScanProgressView::beginRecovery(const QString& targetPath, std::uint64_t offset) {
    auto source = sourceProvider_ ? sourceProvider_() : nullptr;
    if (!source) return nullptr;
    targetOffsets_.insert(targetPath, offset);
    return source;
}

void ScanProgressView::recoverIntoFolder(const scan::CarvedFile& file, const QString& folder) {
    const QString name = recoveredFileName(file);
    if (auto source = beginRecovery(QDir(folder).filePath(name), file.offset))
        recoveryService_->recoverFileIntoFolder(std::move(source), toScanEntry(file), folder.toStdString(),
                                                name.toStdString());
}

void ScanProgressView::onPreviewRequested(const scan::CarvedFile& file) {
    if (auto source = sourceProvider_ ? sourceProvider_() : nullptr)
        previewPane_->showPreview(source, toScanEntry(file));
}

void ScanProgressView::onRecoverRequested(const scan::ScanEntry& entry) {
    if (!sourceProvider_ || !sourceProvider_() || !prompts_.saveFileName) return;
    const QString target = prompts_.saveFileName(this, QStringLiteral("Recover file to"),
                                                 QString::fromStdString(entry.name));
    if (target.isEmpty()) return;
    if (!isOnOtherDrive_(target, physicalPath_)) {
        warnSameDrive(prompts_, this, OutputKind::File);
        return;
    }
    WriteConfirmationDialog confirm(target, entry.size, this);
    if (confirm.exec() != QDialog::Accepted) return;
    // The source may have gone while the dialogs were open.
    if (auto source = beginRecovery(target, entry.extents.empty() ? 0 : entry.extents.front().offset))
        recoveryService_->recoverFile(std::move(source), entry, target.toStdString());
}

void ScanProgressView::onRecoverSelectedRequested(const QList<scan::CarvedFile>& files) {
    if (files.isEmpty() || !sourceProvider_ || !sourceProvider_()) return;
    const QString folder = askRecoveryFolder(prompts_, this, isOnOtherDrive_, physicalPath_, QString(), files.size());
    if (folder.isEmpty()) return;
    for (const auto& file : files) recoverIntoFolder(file, folder);
}

void ScanProgressView::onRecoveryProgress(const QString& targetPath, int percent) {
    const auto it = targetOffsets_.constFind(targetPath);
    if (it != targetOffsets_.constEnd()) foundList_->setFileProgress(*it, percent);
}

void ScanProgressView::onRecoveryFinished(const QString& targetPath, const recover::RecoverResult& result,
                                          const QString& writtenPath) {
    std::optional<std::uint64_t> offset;
    if (const auto it = targetOffsets_.constFind(targetPath); it != targetOffsets_.constEnd()) {
        offset = *it;
        targetOffsets_.erase(it);
    }
    fileRecovered(offset, result, writtenPath.isEmpty() ? targetPath : writtenPath);
}

void ScanProgressView::fileRecovered(std::optional<std::uint64_t> offset, const recover::RecoverResult& result,
                                     const QString& writtenPath) {
    if (offset) foundList_->setFileRecovered(*offset, result);
    const auto action = operations::entry_action(result, scan::Recoverability::Unknown);
    // A file an earlier recovery into the same folder left is counted as it was written then.
    const bool whole = action == operations::EntryAction::Recovered ||
                       (action == operations::EntryAction::AlreadyThere &&
                        result.status() == safety::OperationStatus::Success);
    if (whole) ++recoveredCount_;
    else if (operations::entry_written(action)) ++damagedCount_;
    else ++failedCount_;
    if (action == operations::EntryAction::AlreadyThere) ++alreadyThereCount_;
    if (operations::entry_written(action)) {
        recoveredBytes_ += result.bytes_written;
        recoveryFolder_ = QDir::toNativeSeparators(QFileInfo(writtenPath).absolutePath());
    } else {
        lastFailure_ = QString::fromStdString(result.message);
    }
    showRecoverySummary();
    updateRingColor();
}

void ScanProgressView::showRecoverySummary() {
    const int written = recoveredCount_ + damagedCount_;
    QStringList parts;
    if (written > 0)
        parts << QStringLiteral("%1 %2 recovered (%3) to %4")
                     .arg(written)
                     .arg(written == 1 ? QStringLiteral("file") : QStringLiteral("files"))
                     .arg(QString::fromStdString(capacity_text(recoveredBytes_)), recoveryFolder_);
    if (alreadyThereCount_ > 0)
        parts << QStringLiteral("%1 already there from an earlier run").arg(alreadyThereCount_);
    if (damagedCount_ > 0)
        parts << QStringLiteral("%1 with unreadable bytes (zeros in the file)").arg(damagedCount_);
    if (failedCount_ > 0) parts << QStringLiteral("%1 failed: %2").arg(failedCount_).arg(lastFailure_);
    // Beside the scan's own status (skipped regions, the automatic recovery's counts).
    recoveryLabel_->setText(parts.join(QStringLiteral("; ")) + QLatin1Char('.'));
    recoveryLabel_->show();
    openFolderButton_->setVisible(written > 0 && prompts_.openFolder);
}

void ScanProgressView::startDeepScanInstead() {
    deepScanButton_->hide();
    statusLabel_->hide();
    resultsBrowser_->hide();
    foundList_->show();
    previewPane_->show();
    finished_ = false;
    paused_ = false;
    pauseButton_->setText(QStringLiteral("Pause"));
    heading_->setText(QStringLiteral("Scanning %1").arg(title_));
    stageLabel_->setText(QStringLiteral("Signature carving"));
    statsLabel_->clear();
    progressRing_->setPercent(0);
    progressRing_->setRingColor(QColor(0x3B, 0x82, 0xF6));
    scanService_->startDeepScan(physicalPath_.toStdString());
}

}  // namespace tarnvik::desktop
