// Recoveries as pool tasks: the confirmation token of each, progress and outcome.
#include "desktop/services/RecoveryServiceInProcess.h"

#include <QDir>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "operations/FileRecovery.h"
#include "operations/OutputFolder.h"
#include "safety/ConfirmationToken.h"

namespace tarnvik::desktop {
namespace {

// The token of a write, or the default (never admitted) one when text does not confirm it.
safety::ConfirmationToken tokenFor(const safety::ConfirmationRequest& request, const std::string& text) {
    return safety::issue_confirmation_token(request, text).value_or(safety::ConfirmationToken{});
}

}  // namespace

RecoveryServiceInProcess::RecoveryServiceInProcess(QObject* parent) : IRecoveryService(parent) {
    registerServiceMetaTypes();
}

void RecoveryServiceInProcess::recoverFile(std::shared_ptr<dal::IBlockSource> source, const scan::ScanEntry& entry,
                                           const std::string& targetPath) {
    // Choosing the target is the confirmation of a recovery; an empty path gets no token and
    // the recovery ends Denied.
    auto token = std::make_shared<safety::ConfirmationToken>(
        tokenFor(operations::file_confirmation(targetPath), targetPath));
    runRecovery(QString::fromStdString(targetPath), [source, entry, targetPath, token](const auto& progress) {
        return Recovered(operations::recover_file(*source, entry, targetPath, std::move(*token), progress), targetPath);
    });
}

void RecoveryServiceInProcess::recoverFileIntoFolder(std::shared_ptr<dal::IBlockSource> source,
                                                     const scan::ScanEntry& entry, const std::string& folder,
                                                     const std::string& name) {
    // Choosing the folder confirms the files made inside it.
    auto token = std::make_shared<safety::ConfirmationToken>(
        tokenFor(operations::output_folder_confirmation(folder), folder));
    const QString target = QDir(QString::fromStdString(folder)).filePath(QString::fromStdString(name));
    runRecovery(target, [source, entry, folder, name, token](const auto& progress) {
        auto placed = operations::recover_into_folder(*source, entry, folder, name, std::move(*token), progress);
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
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
                                         [task = std::move(task)](QPromise<Recovered>& promise) {
                                             promise.setProgressRange(0, 100);
                                             promise.setProgressValue(0);
                                             auto progress = [&promise](std::uint64_t done, std::uint64_t total) {
                                                 if (total != 0)
                                                     promise.setProgressValue(static_cast<int>(done * 100 / total));
                                             };
                                             promise.addResult(task(progress));
                                         }));
}

}  // namespace tarnvik::desktop
