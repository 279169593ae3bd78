// Reads a drive's partition table and the file system of each partition on a pool thread, so
// that the detail pane never waits for the drive.
#pragma once

#include <string>

#include <QObject>

#include "desktop/services/DeviceDetailResult.h"
#include "desktop/services/DeviceOpener.h"
#include "desktop/services/ServiceMetaTypes.h"

namespace tarnvik::desktop {

// The whole load, synchronously: opens the drive, reads its table, names each partition's file
// system and closes the drive again.
DeviceDetailResult loadDeviceDetails(const std::string& physicalPath, const DeviceOpener& opener = {});

class PartitionDetailLoader : public QObject {
    Q_OBJECT
public:
    explicit PartitionDetailLoader(QObject* parent = nullptr);
    explicit PartitionDetailLoader(DeviceOpener opener, QObject* parent = nullptr);

    // Starts one background load and returns at once. Loads are neither queued nor cancelled:
    // each emits loaded once, in the order they finish; the owner drops results for paths other
    // than latestRequest(). Loads still running when the loader goes are never delivered.
    void load(const std::string& physicalPath);
    const std::string& latestRequest() const { return latestRequest_; }

signals:
    void loaded(std::string physicalPath, tarnvik::desktop::DeviceDetailResult result);

private:
    DeviceOpener opener_;
    std::string latestRequest_;
};

}  // namespace tarnvik::desktop
