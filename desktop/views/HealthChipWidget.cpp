/*
 * Shows a drive's health as a word on a coloured background, both picked in one switch. The
 * constructor goes through the same setter, so a new chip is fully styled before any state is
 * reported.
 */
#include "desktop/views/HealthChipWidget.h"

namespace tarnvik::desktop {

HealthChipWidget::HealthChipWidget(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setHealth(dal::HealthState::Unknown);
}

void HealthChipWidget::setHealth(dal::HealthState state) {
    // These starting values are the Unknown look, and a value outside the enum keeps them too.
    const char* text = "Unknown";
    const char* colour = "#94A3B8";
    switch (state) {
    case dal::HealthState::Healthy: text = "Healthy", colour = "#10B981"; break;
    case dal::HealthState::Warning: text = "Warning", colour = "#F59E0B"; break;
    case dal::HealthState::AtRisk: text = "At risk", colour = "#EF4444"; break;
    case dal::HealthState::Unknown: break;
    }
    setText(QString::fromLatin1(text));
    setStyleSheet(
        QStringLiteral("QLabel { color: white; background-color: %1; border-radius: 8px; padding: 2px 10px; }")
            .arg(QLatin1String(colour)));
}

}  // namespace tarnvik::desktop
