// The scan page: layout, the scan's signals shown, and every way of recovering a found file.
#include "desktop/views/ScanProgressView.h"

#include <algorithm>

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "desktop/services/ScannedVolume.h"
#include "desktop/services/TargetDriveCheck.h"
#include "desktop/views/FoundFilesListWidget.h"
#include "desktop/views/PreviewPane.h"
#include "desktop/views/ProgressRingWidget.h"
#include "desktop/views/RecoveryFolderPrompt.h"
#include "desktop/views/ScanResultsBrowser.h"
#include "desktop/views/WriteConfirmationDialog.h"
#include "operations/DeepScanJob.h"

namespace tarnvik::desktop {
namespace {

const QColor kSuccessColor(0x10, 0xB9, 0x81);
const QColor kWarningColor(0xF5, 0x9E, 0x0B);
const QColor kFailureColor(0xEF, 0x44, 0x44);

QLabel* centredLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

}  // namespace

ScanProgressView::ScanProgressView(IScanService* scanService, SourceProvider sourceProvider, const QString& title,
                                   const QString& physicalPath, const QString& autoRecoverFolder, QWidget* parent,
                                   UserPrompts prompts, OtherDriveCheck isOnOtherDrive)
    : QWidget(parent),
      scanService_(scanService),
      sourceProvider_(std::move(sourceProvider)),
      recoveryService_(std::make_unique<RecoveryServiceInProcess>()),
      autoRecoverFolder_(autoRecoverFolder),
      physicalPath_(physicalPath),
      prompts_(std::move(prompts)),
      isOnOtherDrive_(isOnOtherDrive ? std::move(isOnOtherDrive) : OtherDriveCheck(targetIsOnOtherDrive)) {
    auto* layout = new QVBoxLayout(this);
    auto* backRow = new QHBoxLayout;
    auto* backButton = new QPushButton(QStringLiteral("< Back to Dashboard"), this);
    backRow->addWidget(backButton);
    backRow->addStretch(1);
    layout->addLayout(backRow);

    auto* heading = new QLabel(QStringLiteral("Scanning %1").arg(title), this);
    heading->setProperty("heading", true);
    layout->addWidget(heading);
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

    // The list over the preview; the user moves the boundary between them.
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    foundList_ = new FoundFilesListWidget(split);
    resultsBrowser_ = new ScanResultsBrowser(sourceProvider_, physicalPath_, split, prompts_, isOnOtherDrive_);
    resultsBrowser_->hide();
    previewPane_ = new PreviewPane(split);
    split->addWidget(foundList_);
    split->addWidget(resultsBrowser_);
    split->addWidget(previewPane_);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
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
    connect(scanService_, &IScanService::progressChanged, this, &ScanProgressView::onProgressChanged);
    connect(scanService_, &IScanService::stateChanged, this, &ScanProgressView::onStateChanged);
    connect(scanService_, &IScanService::fileFound, this, &ScanProgressView::onFileFound);
    connect(foundList_, &FoundFilesListWidget::previewRequested, this, &ScanProgressView::onPreviewRequested);
    connect(resultsBrowser_, &ScanResultsBrowser::selectedEntryChanged, this, [this](const scan::ScanEntry& entry) {
        if (auto* source = sourceProvider_ ? sourceProvider_() : nullptr) previewPane_->showPreview(*source, entry);
    });
    // The browser's recovery reads the scan's source like the page's own recoveries do.
    connect(resultsBrowser_, &ScanResultsBrowser::recoveryStarted, this, [this] { ++runningRecoveries_; });
    connect(resultsBrowser_, &ScanResultsBrowser::recoveryFinished, this, [this] {
        if (runningRecoveries_ > 0 && --runningRecoveries_ == 0) emit recoveriesIdle();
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

ScanProgressView::~ScanProgressView() { recoveryService_.reset(); }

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
    return QString::fromStdString(file.type + "_" + std::to_string(file.offset) + file.extension);
}

scan::ScanEntry ScanProgressView::toScanEntry(const scan::CarvedFile& file) { return operations::carved_entry(file); }

void ScanProgressView::onProgressChanged(const scan::ScanProgress& progress) {
    progressRing_->setPercent(progress.percent);
    statsLabel_->setText(progressText(progress));
}

void ScanProgressView::onStateChanged(const QString& stateLabel) {
    const bool running = stateLabel == QLatin1String("Scanning") || stateLabel == QLatin1String("Paused");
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

void ScanProgressView::onQuickScanFinished(const scan::ScanResults& results) {
    progressRing_->setPercent(100);
    stageLabel_->setText(QStringLiteral("Completed"));
    const auto deleted = std::count_if(results.entries.begin(), results.entries.end(),
                                       [](const scan::ScanEntry& e) { return e.deleted; });
    statsLabel_->setText(QStringLiteral("%1 entries found (%2 deleted)").arg(results.entries.size()).arg(deleted));
    // The entries are browsed in the tree, and recovered from it, instead of being counted only.
    // Describing the volumes reads the partition table: a few sectors of a drive just scanned.
    std::vector<ScannedVolume> volumes;
    if (auto* source = sourceProvider_ ? sourceProvider_() : nullptr)
        volumes = describeScannedVolumes(*source, results);
    foundList_->hide();
    resultsBrowser_->setResults(results, std::move(volumes));
    resultsBrowser_->show();
    endScanControls();
    finished_ = true;
    updateRingColor();
}

void ScanProgressView::onDeepScanFinished(const scan::DeepScanResult& result) {
    if (!result.defects.empty()) showStatus(QStringLiteral("Skipped regions: %1").arg(result.defects.size()));
    endScanControls();
    // Only a sweep to the end is a completed scan; the others keep the percentage reached.
    switch (result.status) {
    case scan::DeepScanStatus::Completed:
        progressRing_->setPercent(100);
        stageLabel_->setText(QStringLiteral("Completed"));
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
    progressRing_->setRingColor(foundCount_ == 0 || recoveredCount_ >= foundCount_ ? kSuccessColor : kWarningColor);
}

void ScanProgressView::onFileFound(const scan::CarvedFile& file) {
    foundList_->addFile(file);
    ++foundCount_;
    if (!autoRecoverFolder_.isEmpty()) recoverIntoFolder(file, autoRecoverFolder_);
}

dal::IBlockSource* ScanProgressView::beginRecovery(const QString& targetPath, std::uint64_t offset) {
    dal::IBlockSource* source = sourceProvider_ ? sourceProvider_() : nullptr;
    if (!source) return nullptr;
    targetOffsets_.insert(targetPath, offset);
    ++runningRecoveries_;
    return source;
}

void ScanProgressView::recoverIntoFolder(const scan::CarvedFile& file, const QString& folder) {
    const QString name = recoveredFileName(file);
    if (auto* source = beginRecovery(QDir(folder).filePath(name), file.offset))
        recoveryService_->recoverFileIntoFolder(*source, toScanEntry(file), folder.toStdString(), name.toStdString());
}

void ScanProgressView::onPreviewRequested(const scan::CarvedFile& file) {
    if (auto* source = sourceProvider_ ? sourceProvider_() : nullptr)
        previewPane_->showPreview(*source, toScanEntry(file));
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
    if (auto* source = beginRecovery(target, entry.extents.empty() ? 0 : entry.extents.front().offset))
        recoveryService_->recoverFile(*source, entry, target.toStdString());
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
    const bool success = result.status == safety::OperationStatus::Success;
    const QString message = QString::fromStdString(result.message);
    if (const auto it = targetOffsets_.constFind(targetPath); it != targetOffsets_.constEnd()) {
        foundList_->setFileRecovered(*it, success, message);
        targetOffsets_.erase(it);
    }
    showStatus(success ? QStringLiteral("Recovered %1 bytes to %2.")
                             .arg(result.bytes_written)
                             .arg(writtenPath.isEmpty() ? targetPath : writtenPath)
                       : QStringLiteral("Recovery failed: %1").arg(message));
    if (success) ++recoveredCount_;
    updateRingColor();
    if (runningRecoveries_ > 0 && --runningRecoveries_ == 0) emit recoveriesIdle();
}

}  // namespace tarnvik::desktop
