// The recovery service in the program's own process: every recovery and clone is a task on
// Qt's global thread pool with a watcher of its own on the service's thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <QFuture>
#include <QList>

#include "desktop/services/IRecoveryService.h"
#include "recover/ReconstructFile.h"

namespace tarnvik::desktop {

class RecoveryServiceInProcess final : public IRecoveryService {
    Q_OBJECT
public:
    explicit RecoveryServiceInProcess(QObject* parent = nullptr);
    // Waits for the tasks still running, so that no task reads a source its caller releases
    // right after; nothing is emitted afterwards.
    ~RecoveryServiceInProcess() override;

    void recoverFile(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& targetPath) override;
    void recoverFileIntoFolder(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& folder,
                               const std::string& name) override;
    void cloneDevice(dal::IBlockSource& source, const std::string& targetPath,
                     const std::string& confirmation) override;
    void cancelClone() override;

private:
    // The task of one recovery, reported under target: the result and the path written.
    using RecoveryTask =
        std::function<std::pair<recover::RecoverResult, std::string>(const recover::ProgressCallback& progress)>;
    void runRecovery(const QString& target, RecoveryTask task);
    void track(const QFuture<void>& future);

    QList<QFuture<void>> running_;  // tasks not yet known to have finished
    // The stop flag of the running clone; shared with its task, which may outlive a new one.
    std::shared_ptr<std::atomic<bool>> cloneStop_;
};

}  // namespace tarnvik::desktop
