// The views' only door to the drive list: the drives present once, then each arrival and
// removal, all delivered on the thread that owns the service.
#pragma once

#include <string>
#include <vector>

#include <QObject>

#include "desktop/services/ServiceMetaTypes.h"

namespace tarnvik::desktop {

class IDeviceService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IDeviceService() override = default;

    // Lists the drives in the background and emits devicesEnumerated with them once they are
    // described, and from then on deviceAdded and deviceRemoved as drives come and go. Called once.
    virtual void start() = 0;
    // Describes the drives present again, in the background, and emits devicesEnumerated with
    // them: after access to drives was granted, what could not be read before can be now.
    virtual void refresh() = 0;

signals:
    void devicesEnumerated(std::vector<tarnvik::dal::DeviceRecord> devices);
    void deviceAdded(tarnvik::dal::DeviceRecord device);
    void deviceRemoved(std::string physicalPath);
};

}  // namespace tarnvik::desktop
