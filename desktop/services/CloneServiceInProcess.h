// Clones a drive or image into an image file with the shared clone job: its passes (copying,
// trimming, scraping, retrying), its map, from which the same clone started again resumes, the
// verification and the outcome texts of the command line. One clone at a time, run by a task of
// Qt's global pool that opens the drive and owns it: the window may close while the clone ends.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>

#include "desktop/services/DeviceOpener.h"
#include "desktop/services/ServiceMetaTypes.h"
#include "desktop/services/UiRelay.h"

namespace tarnvik::desktop {

class CloneServiceInProcess : public QObject {
    Q_OBJECT
public:
    explicit CloneServiceInProcess(DeviceOpener opener = {}, QObject* parent = nullptr);
    // Asks a running clone to stop at its next read (it ends Cancelled, its map written) and
    // returns at once; nothing is emitted afterwards.
    ~CloneServiceInProcess() override;

    // False, and nothing started, while a clone runs. confirmation is the text the user typed;
    // only the clone phrase ("ERASE"), exactly, confirms the clone. Ends with failed (the image
    // or its map refused, the drive not opened) or cloneFinished. A source that is an image file is
    // read with the map of its own rescue: sourceMap, else the one beside it (see prepare_source).
    bool startClone(const std::string& physicalPath, const std::string& imagePath, const std::string& confirmation,
                    const std::string& sourceMap = {});
    // Asks the running clone, if any, to stop at its next read: it ends Cancelled, and the same
    // clone started again resumes from its map.
    void cancelClone();
    bool isRunning() const { return running_; }

signals:
    // A few times a second at most, and at every change of phase.
    void cloneProgress(tarnvik::operations::CloneJobProgress progress);
    void cloneFinished(tarnvik::target::CloneResult result);
    // The clone did not start: why, for people.
    void failed(QString message);

private:
    DeviceOpener opener_;
    std::shared_ptr<std::atomic<bool>> stop_;  // the running clone's
    bool running_ = false;
    UiRelayOwner relay_;
};

}  // namespace tarnvik::desktop
