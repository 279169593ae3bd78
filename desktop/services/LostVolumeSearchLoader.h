// The search for lost partitions the detail pane offers for a drive whose table shows nothing:
// the drive swept once on a pool thread (operations::search_lost_volumes), its progress and
// then the volumes found delivered on the loader's thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <QMetaType>
#include <QObject>
#include <QTimer>

#include "deep/ScanProgress.h"
#include "desktop/services/DeviceOpener.h"
#include "operations/LostVolumeSearch.h"

namespace tarnvik::desktop {

struct LostVolumeSearchResult {
    bool ok = false;    // the drive was opened and swept (to its end, or until cancelled)
    std::string error;  // why not, when ok is false
    operations::LostVolumeListing listing;
};

// The whole search, synchronously: opens the drive, reads its table, sweeps it, closes it.
LostVolumeSearchResult searchLostVolumes(const std::string& physicalPath, const DeviceOpener& opener,
                                         const operations::LostSearchControl& control);

class LostVolumeSearchLoader : public QObject {
    Q_OBJECT
public:
    explicit LostVolumeSearchLoader(QObject* parent = nullptr);
    explicit LostVolumeSearchLoader(DeviceOpener opener, QObject* parent = nullptr);
    // A search still running ends at its next piece and delivers nothing more.
    ~LostVolumeSearchLoader() override;

    // Starts one search and returns at once; the one running before is cancelled and what it
    // delivers afterwards is dropped.
    void search(const std::string& physicalPath);
    void cancel();
    bool running() const { return running_; }

signals:
    // Every 200 ms while the sweep moves on.
    void progressChanged(std::string physicalPath, tarnvik::scan::ScanProgress progress);
    void finished(std::string physicalPath, tarnvik::desktop::LostVolumeSearchResult result);

private:
    // What the running search's task shares with the loader: its progress, polled.
    struct Run {
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        scan::ScanProgress progress;
        bool moved = false;  // progress changed since it was last polled
    };
    void poll();

    DeviceOpener opener_;
    std::shared_ptr<Run> run_;  // the running search's
    std::string path_;
    bool running_ = false;
    QTimer pollTimer_;
};

}  // namespace tarnvik::desktop

Q_DECLARE_METATYPE(tarnvik::desktop::LostVolumeSearchResult)
