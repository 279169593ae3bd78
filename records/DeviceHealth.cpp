/*
 * Grades a drive's health data into one state, and gives the text shown for a state's number.
 */
#include "records/DeviceHealth.h"

namespace tarnvik::dal {

HealthState derive_health_state(const DeviceHealth& h) {
    if (!h.available) return HealthState::Unknown;
    // The worst state is tested first: 95 percent used gives AtRisk here and never reaches the 70
    // limit below.
    if (h.uncorrectable_flag || h.critical_warning != 0) return HealthState::AtRisk;
    if (h.percentage_used >= 90) return HealthState::AtRisk;
    if (h.reallocated_flag || h.pending_flag) return HealthState::Warning;
    if (h.percentage_used >= 70) return HealthState::Warning;
    return HealthState::Healthy;
}

const char* health_state_name(int state) {
    switch (state) {
    case HealthState::Healthy: return "Healthy";
    case HealthState::Warning: return "Warning";
    case HealthState::AtRisk: return "At risk";
    default: return "Unknown";
    }
}

}  // namespace tarnvik::dal
