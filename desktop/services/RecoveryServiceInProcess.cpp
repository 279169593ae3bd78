// Recoveries and clones as pool tasks: the confirmation token of each, progress and outcome.
#include "desktop/services/RecoveryServiceInProcess.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <QDir>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "output/Cloner.h"
#include "recover/ReconstructFile.h"
#include "recover/RecoveryFolder.h"
#include "safety/ConfirmationToken.h"

namespace tarnvik::desktop {
namespace {

// The token of a write, or the default (never admitted) one when text does not confirm it.
safety::ConfirmationToken tokenFor(const std::string& targetPath, const std::string& phrase, const std::string& text,
                                   safety::ConfirmationScope scope = safety::ConfirmationScope::File) {
    return safety::issue_confirmation_token({targetPath, phrase, scope}, text).value_or(safety::ConfirmationToken{});
}

using Recovered = std::pair<recover::RecoverResult, std::string>;

// Progress reaches the window at most this often.
constexpr std::chrono::milliseconds kCloneProgressInterval{250};

}  // namespace

RecoveryServiceInProcess::RecoveryServiceInProcess(QObject* parent) : IRecoveryService(parent) {
    registerServiceMetaTypes();
}

RecoveryServiceInProcess::~RecoveryServiceInProcess() {
    // The watchers are children and go after this body, before any of their notifications
    // could be delivered.
    for (auto& future : running_) future.waitForFinished();
}

void RecoveryServiceInProcess::track(const QFuture<void>& future) {
    running_.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
    running_.append(future);
}

void RecoveryServiceInProcess::recoverFile(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                           const std::string& targetPath) {
    // Choosing the target is the confirmation of a recovery; an empty path gets no token and
    // the recovery ends Denied.
    auto token = std::make_shared<safety::ConfirmationToken>(tokenFor(targetPath, targetPath, targetPath));
    runRecovery(QString::fromStdString(targetPath), [&source, entry, targetPath, token](const auto& progress) {
        return Recovered(recover::reconstruct_file(source, entry, targetPath, std::move(*token), progress), targetPath);
    });
}

void RecoveryServiceInProcess::recoverFileIntoFolder(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                                     const std::string& folder, const std::string& name) {
    // Choosing the folder confirms the files made inside it.
    auto token = std::make_shared<safety::ConfirmationToken>(
        tokenFor(folder, folder, folder, safety::ConfirmationScope::Folder));
    const QString target = QDir(QString::fromStdString(folder)).filePath(QString::fromStdString(name));
    runRecovery(target, [&source, entry, folder, name, token](const auto& progress) {
        recover::RecoveryFolder into(folder, std::move(*token));
        recover::PlacedFile placed = into.recover_as(source, entry, name, progress);
        return Recovered(std::move(placed.result), std::move(placed.path));
    });
}

void RecoveryServiceInProcess::runRecovery(const QString& target, RecoveryTask task) {
    auto* watcher = new QFutureWatcher<Recovered>(this);
    connect(watcher, &QFutureWatcher<Recovered>::progressValueChanged, this,
            [this, target](int value) { emit recoveryProgress(target, value); });
    connect(watcher, &QFutureWatcher<Recovered>::finished, this, [this, watcher, target] {
        const Recovered recovered = watcher->future().result();
        emit recoveryFinished(target, recovered.first, QString::fromStdString(recovered.second));
        watcher->deleteLater();
    });
    // Qt's future reports a progress value only when it rises, at a limited rate, and always
    // the final one; the task adds no throttling of its own.
    auto future = QtConcurrent::run(QThreadPool::globalInstance(),
                                    [task = std::move(task)](QPromise<Recovered>& promise) {
                                        promise.setProgressRange(0, 100);
                                        promise.setProgressValue(0);
                                        auto progress = [&promise](std::uint64_t done, std::uint64_t total) {
                                            if (total != 0)
                                                promise.setProgressValue(static_cast<int>(done * 100 / total));
                                        };
                                        promise.addResult(task(progress));
                                    });
    watcher->setFuture(future);
    track(QFuture<void>(future));
}

void RecoveryServiceInProcess::cloneDevice(dal::IBlockSource& source, const std::string& targetPath,
                                           const std::string& confirmation) {
    safety::ConfirmationToken token = tokenFor(targetPath, "ERASE", confirmation);
    const dal::DeviceGeometry geometry = source.geometry();

    auto* watcher = new QFutureWatcher<target::CloneResult>(this);
    connect(watcher, &QFutureWatcher<target::CloneResult>::finished, this, [this, watcher] {
        emit cloneFinished(watcher->future().result());
        watcher->deleteLater();
    });
    auto stop = std::make_shared<std::atomic<bool>>(false);
    cloneStop_ = stop;
    QPointer<RecoveryServiceInProcess> self(this);
    auto future = QtConcurrent::run(QThreadPool::globalInstance(), [&source, targetPath, geometry, stop, self,
                                                                    token = std::move(token)]() mutable {
        using Clock = std::chrono::steady_clock;
        const auto started = Clock::now();
        auto last = started - kCloneProgressInterval;
        // A resumed clone starts with what earlier runs rescued: the rate counts this run only.
        std::optional<std::uint64_t> first_done;
        target::CloneOptions options;
        options.stop = [stop] { return stop->load(); };
        // Called on this task's thread; the window hears of it through its event loop.
        options.progress = [&](const target::CloneProgressInfo& p) {
            const auto now = Clock::now();
            if (now - last < kCloneProgressInterval || p.total == 0) return;
            last = now;
            const std::uint64_t done = std::min(p.total, p.rescued + p.unreadable);
            if (!first_done) first_done = done;
            const double seconds = std::chrono::duration<double>(now - started).count();
            const double rate = seconds > 0 ? static_cast<double>(done - *first_done) / seconds : 0;
            const double left = rate > 0 ? static_cast<double>(p.total - done) / rate : -1;
            const int percent = static_cast<int>(done * 100 / p.total);
            QMetaObject::invokeMethod(
                self.data(),
                [self, percent, rate, left] {
                    if (self) emit self->cloneProgress(percent, rate, left);
                },
                Qt::QueuedConnection);
        };
        target::Cloner cloner(targetPath, std::move(token), geometry);
        return cloner.clone(source, options);
    });
    watcher->setFuture(future);
    track(QFuture<void>(future));
}

void RecoveryServiceInProcess::cancelClone() {
    if (cloneStop_) cloneStop_->store(true);
}

}  // namespace tarnvik::desktop
