// The recovery service in the program's own process: every recovery and clone is a task on
// Qt's global thread pool with a watcher of its own on the service's thread.
#pragma once

#include "desktop/services/IRecoveryService.h"

namespace tarnvik::desktop {

class RecoveryServiceInProcess final : public IRecoveryService {
    Q_OBJECT
public:
    explicit RecoveryServiceInProcess(QObject* parent = nullptr);

    void recoverFile(dal::IBlockSource& source, const scan::ScanEntry& entry, const std::string& targetPath) override;
    void cloneDevice(dal::IBlockSource& source, const std::string& targetPath,
                     const std::string& confirmation) override;
};

}  // namespace tarnvik::desktop
