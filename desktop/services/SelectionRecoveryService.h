// Recovers the entries the user picked in the results browser into one folder, recreating
// their folders there by the rules of tree recovery (safe names, nothing outside the folder,
// nothing replaced), on a thread of Qt's global pool; progress and the end come back as signals
// on the service's thread.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <QFuture>
#include <QObject>
#include <QString>

#include "desktop/services/ServiceMetaTypes.h"
#include "records/IBlockSource.h"
#include "scan/ScanEntry.h"

namespace tarnvik::desktop {

class SelectionRecoveryService : public QObject {
    Q_OBJECT
public:
    explicit SelectionRecoveryService(QObject* parent = nullptr);
    // Asks a running recovery to stop and waits for it; nothing is emitted afterwards.
    ~SelectionRecoveryService() override;

    // Returns false (and starts nothing) while a recovery runs. selected marks entries of results
    // by index. source is read by reference and must stay alive until finished; sourcePath (the
    // drive or image read) is what the folder must not lie on. folder is UTF-8 on disk.
    bool start(dal::IBlockSource& source, std::shared_ptr<const scan::ScanResults> results, std::vector<bool> selected,
               const QString& folder, const QString& sourcePath);
    // The file being written is finished; no further one is started.
    void cancel();
    bool isRunning() const { return running_; }

signals:
    void progressChanged(tarnvik::desktop::SelectionRecoveryProgress progress);
    void finished(tarnvik::desktop::SelectionRecoverySummary summary);

private:
    std::shared_ptr<std::atomic<bool>> stop_;
    QFuture<SelectionRecoverySummary> task_;
    bool running_ = false;
};

}  // namespace tarnvik::desktop
