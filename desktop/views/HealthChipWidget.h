// The small rounded label on a device card that names the drive's health in its colour.
#pragma once

#include <QLabel>

#include "records/DeviceHealth.h"

namespace tarnvik::desktop {

class HealthChipWidget : public QLabel {
    Q_OBJECT
public:
    // Starts as Unknown.
    explicit HealthChipWidget(QWidget* parent = nullptr);

    // "Healthy" green, "Warning" amber, "At risk" red; any other value "Unknown" grey.
    void setHealth(dal::HealthState state);
};

}  // namespace tarnvik::desktop
