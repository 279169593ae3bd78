// The recovery service as the views see it: a found file recovered into a file, or into a
// folder under a name of its own, each in the background and reported by a finished signal.
#pragma once

#include <memory>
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

    // Both return at once. The recovery shares source and keeps it open until it is done, also
    // when the service goes first (its signals then go with it); everything else is copied.
    // targetPath is UTF-8.
    virtual void recoverFile(std::shared_ptr<dal::IBlockSource> source, const scan::ScanEntry& entry,
                             const std::string& targetPath) = 0;
    // Recovers entry into folder (UTF-8) under name without ever replacing a file there: a
    // taken name gets "_1", "_2", ... before its extension. The signals carry folder joined with
    // name as the target path; the path actually written comes with recoveryFinished.
    virtual void recoverFileIntoFolder(std::shared_ptr<dal::IBlockSource> source, const scan::ScanEntry& entry,
                                       const std::string& folder, const std::string& name) = 0;

signals:
    void recoveryProgress(QString targetPath, int percent);
    // writtenPath is the file written (UTF-8): targetPath itself, or its numbered name when the
    // name was taken; empty when no file was tried.
    void recoveryFinished(QString targetPath, tarnvik::recover::RecoverResult result, QString writtenPath);
};

}  // namespace tarnvik::desktop
