#include "desktop/services/DriveAccessService.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#ifndef _WIN32
#include "desktop/services/UdisksDriveAccess.h"
#endif

namespace tarnvik::desktop {

DriveAccessWays DriveAccessWays::platform(const std::string& programDir) {
    DriveAccessWays ways;
#ifndef _WIN32
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (udisksRunsOn(bus))
        ways.udisks = [bus](const std::vector<std::string>& paths) { return openDrivesThroughUdisks(bus, paths); };
#endif
    ways.opener = operations::find_drive_opener(programDir);
    return ways;
}

DriveAccessService::DriveAccessService(DriveAccessWays ways, QObject* parent)
    : QObject(parent), ways_(std::move(ways)) {}

bool DriveAccessService::canAsk() const { return ways_.udisks || ways_.opener; }

void DriveAccessService::ask(const std::vector<std::string>& paths) {
    if (asking_ || !canAsk() || paths.empty()) return;
    asking_ = true;
    emit started();
    auto* watcher = new QFutureWatcher<operations::DriveAccessOutcome>(this);
    connect(watcher, &QFutureWatcher<operations::DriveAccessOutcome>::finished, this, [this, watcher] {
        asking_ = false;
        emit finished(watcher->result());
        watcher->deleteLater();
    });
    // The task owns copies of what it uses: the window may close while the user still looks at
    // the authentication dialog, and what it is given is kept all the same.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [ways = ways_, paths] {
        if (ways.udisks) return ways.udisks(paths);
        return operations::open_drives(*ways.opener, paths);
    }));
}

}  // namespace tarnvik::desktop
