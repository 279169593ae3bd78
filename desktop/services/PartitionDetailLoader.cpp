// Partition listings read on Qt's global thread pool and delivered on the loader's thread.
#include "desktop/services/PartitionDetailLoader.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "desktop/services/DeviceDisplay.h"
#include "operations/SourceLayout.h"

namespace tarnvik::desktop {

DeviceDetailResult loadDeviceDetails(const std::string& physicalPath, const DeviceOpener& opener) {
    DeviceDetailResult result;
    const auto read = operations::read_source_layout(physicalPath, opener);
    if (!read) {
        result.error = std::string("Could not open this device for reading. ") + openFailureAdvice();
        return result;
    }
    result.layout = read->layout;
    result.ok = true;
    return result;
}

PartitionDetailLoader::PartitionDetailLoader(QObject* parent) : PartitionDetailLoader(DeviceOpener{}, parent) {}

PartitionDetailLoader::PartitionDetailLoader(DeviceOpener opener, QObject* parent)
    : QObject(parent), opener_(std::move(opener)) {
    registerServiceMetaTypes();
}

void PartitionDetailLoader::load(const std::string& physicalPath) {
    latestRequest_ = physicalPath;
    auto* watcher = new QFutureWatcher<DeviceDetailResult>(this);
    connect(watcher, &QFutureWatcher<DeviceDetailResult>::finished, this, [this, watcher, physicalPath] {
        emit loaded(physicalPath, watcher->result());
        watcher->deleteLater();
    });
    // The task owns copies of the path and the opener: it may outlive the loader.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [physicalPath, opener = opener_] {
        return loadDeviceDetails(physicalPath, opener);
    }));
}

}  // namespace tarnvik::desktop
