// Recoveries and clones as pool tasks: the confirmation token of each, progress and outcome.
#include "desktop/services/RecoveryServiceInProcess.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "recover/ReconstructFile.h"
#include "safety/ConfirmationToken.h"
#include "target/Cloner.h"

namespace tarnvik::desktop {
namespace {

// The token of a write, or the default (never admitted) one when text does not confirm it.
safety::ConfirmationToken tokenFor(const std::string& targetPath, const std::string& phrase, const std::string& text) {
    return safety::issue_confirmation_token({targetPath, phrase}, text).value_or(safety::ConfirmationToken{});
}

}  // namespace

RecoveryServiceInProcess::RecoveryServiceInProcess(QObject* parent) : IRecoveryService(parent) {
    registerServiceMetaTypes();
}

void RecoveryServiceInProcess::recoverFile(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                           const std::string& targetPath) {
    // Choosing the target is the confirmation of a recovery; an empty path gets no token and
    // the recovery ends Denied.
    safety::ConfirmationToken token = tokenFor(targetPath, targetPath, targetPath);
    const QString target = QString::fromStdString(targetPath);

    auto* watcher = new QFutureWatcher<recover::RecoverResult>(this);
    connect(watcher, &QFutureWatcher<recover::RecoverResult>::progressValueChanged, this,
            [this, target](int value) { emit recoveryProgress(target, value); });
    connect(watcher, &QFutureWatcher<recover::RecoverResult>::finished, this, [this, watcher, target] {
        emit recoveryFinished(target, watcher->future().result());
        watcher->deleteLater();
    });
    // Qt's future reports a progress value only when it rises, at a limited rate, and always
    // the final one; the task adds no throttling of its own.
    auto future = QtConcurrent::run(
        QThreadPool::globalInstance(),
        [&source, entry, targetPath, token = std::move(token)](QPromise<recover::RecoverResult>& promise) {
            promise.setProgressRange(0, 100);
            promise.setProgressValue(0);
            auto progress = [&promise](std::uint64_t done, std::uint64_t total) {
                if (total != 0) promise.setProgressValue(static_cast<int>(done * 100 / total));
            };
            promise.addResult(recover::reconstruct_file(source, entry, targetPath, token, progress));
        });
    watcher->setFuture(future);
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
    auto future = QtConcurrent::run(QThreadPool::globalInstance(),
                                    [&source, targetPath, geometry, token = std::move(token)]() mutable {
                                        target::Cloner cloner(targetPath, std::move(token), geometry);
                                        return cloner.clone(source);
                                    });
    watcher->setFuture(future);
}

}  // namespace tarnvik::desktop
