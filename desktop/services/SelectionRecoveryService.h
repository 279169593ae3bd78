// Recovers the entries the user picked in the results browser into one folder, recreating
// their folders there by the rules of tree recovery (safe names, nothing outside the folder,
// nothing replaced), on a thread of Qt's global pool; progress and the end come back as signals
// on the service's thread. The task shares the source it reads, so the service (and its page)
// may go while it runs: the recovery goes on to its end, unreported.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "desktop/services/ServiceMetaTypes.h"
#include "desktop/services/UiRelay.h"
#include "records/IBlockSource.h"
#include "scan/ScanEntry.h"

namespace tarnvik::desktop {

class SelectionRecoveryService : public QObject {
    Q_OBJECT
public:
    explicit SelectionRecoveryService(QObject* parent = nullptr);

    // Returns false (and starts nothing) while a recovery runs. selected marks entries of results
    // by index. sourcePath (the drive or image read) is what the folder must not lie on. folder
    // is UTF-8 on disk.
    bool start(std::shared_ptr<dal::IBlockSource> source, std::shared_ptr<const scan::ScanResults> results,
               std::vector<bool> selected, const QString& folder, const QString& sourcePath);
    // The file being written is finished; no further one is started.
    void cancel();
    bool isRunning() const { return running_; }

signals:
    void progressChanged(tarnvik::desktop::SelectionRecoveryProgress progress);
    void finished(tarnvik::desktop::SelectionRecoverySummary summary);

private:
    std::shared_ptr<std::atomic<bool>> stop_;
    bool running_ = false;
    UiRelayOwner relay_;
};

}  // namespace tarnvik::desktop
