// The recovery service as the views see it: a found file recovered into a file, or a drive
// cloned into an image, each in the background and reported by a finished signal.
#pragma once

#include <string>

#include <QObject>
#include <QString>

#include "desktop/services/ServiceMetaTypes.h"
#include "records/IBlockSource.h"
#include "scan/ScanEntry.h"

namespace tarnvik::desktop {

class IRecoveryService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IRecoveryService() override = default;

    // Both return at once. source is read by reference and must stay alive until the call's
    // finished signal; everything else is copied. targetPath is UTF-8.
    virtual void recoverFile(dal::IBlockSource& source, const scan::ScanEntry& entry,
                             const std::string& targetPath) = 0;
    // Recovers entry into folder (UTF-8) under name without ever replacing a file there: a
    // taken name gets "_1", "_2", ... before its extension. The signals carry folder joined with
    // name as the target path; the path actually written comes with recoveryFinished.
    virtual void recoverFileIntoFolder(dal::IBlockSource& source, const scan::ScanEntry& entry,
                                       const std::string& folder, const std::string& name) = 0;
    // confirmation is the text the user typed; only "ERASE", exactly, confirms the clone.
    virtual void cloneDevice(dal::IBlockSource& source, const std::string& targetPath,
                             const std::string& confirmation) = 0;
    // Asks the running clone, if any, to stop at its next read: it ends Cancelled, its map
    // written, and the same clone started again resumes from the map.
    virtual void cancelClone() = 0;

signals:
    void recoveryProgress(QString targetPath, int percent);
    // writtenPath is the file written (UTF-8): targetPath itself, or its numbered name when the
    // name was taken; empty when no file was tried.
    void recoveryFinished(QString targetPath, tarnvik::recover::RecoverResult result, QString writtenPath);
    // While a clone runs, a few times a second at most: the part of the source done (read, or
    // found unreadable) in percent, the rate since the clone started, and the seconds left at
    // that rate (negative while unknown).
    void cloneProgress(int percent, double bytesPerSecond, double secondsLeft);
    void cloneFinished(tarnvik::target::CloneResult result);
};

}  // namespace tarnvik::desktop
