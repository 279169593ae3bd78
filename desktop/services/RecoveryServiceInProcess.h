// The recovery service in the program's own process: every recovery is a task on Qt's global
// thread pool with a watcher of its own on the service's thread. A task owns what it reads and
// writes, so the service (and the page that owns it) may go while it runs: the file is still
// finished, and nothing is reported any more.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "desktop/services/IRecoveryService.h"

namespace tarnvik::desktop {

class RecoveryServiceInProcess final : public IRecoveryService {
    Q_OBJECT
public:
    explicit RecoveryServiceInProcess(QObject* parent = nullptr);

    void recoverFile(std::shared_ptr<dal::IBlockSource> source, const scan::ScanEntry& entry,
                     const std::string& targetPath) override;
    void recoverFileIntoFolder(std::shared_ptr<dal::IBlockSource> source, const scan::ScanEntry& entry,
                               const std::string& folder, const std::string& name) override;

private:
    // The task of one recovery, reported under target: the result and the path written. progress
    // takes (bytes done, bytes in all).
    using Recovered = std::pair<recover::RecoverResult, std::string>;
    using RecoveryTask = std::function<Recovered(const std::function<void(std::uint64_t, std::uint64_t)>& progress)>;
    void runRecovery(const QString& target, RecoveryTask task);
};

}  // namespace tarnvik::desktop
