// Health state derivation and its names.
#include <gtest/gtest.h>

#include "records/DeviceHealth.h"
#include "records/DeviceRecord.h"

using namespace tarnvik::dal;

// `available` keeps its default here, and that alone decides the result: even an uncorrectable
// error must not raise the state while the health data counts as absent.
TEST(DeviceHealth, UnavailableIsUnknown) {
    DeviceHealth h;
    h.uncorrectable_flag = true;
    EXPECT_EQ(derive_health_state(h), HealthState::Unknown);
}

TEST(DeviceHealth, RulesInOrder) {
    struct Case {
        std::uint8_t used;
        bool realloc, pending, uncorrectable;
        std::uint8_t critical;
        HealthState expected;
    };
    // The rows pin both sides of each wear limit: 69 is Healthy, 70 and 89 are Warning, 90 is
    // AtRisk. A reallocated or pending flag alone gives Warning, and where a Warning cause meets
    // an AtRisk cause, as in the 95 row, the worse state wins.
    const Case cases[] = {
        {0, false, false, false, 0, HealthState::Healthy},  {69, false, false, false, 0, HealthState::Healthy},
        {70, false, false, false, 0, HealthState::Warning}, {89, false, false, false, 0, HealthState::Warning},
        {90, false, false, false, 0, HealthState::AtRisk},  {0, true, false, false, 0, HealthState::Warning},
        {0, false, true, false, 0, HealthState::Warning},   {0, true, true, true, 0, HealthState::AtRisk},
        {0, false, false, false, 1, HealthState::AtRisk},   {95, true, false, false, 0, HealthState::AtRisk},
    };
    for (const auto& c : cases) {
        DeviceHealth h;
        h.available = true;
        h.percentage_used = c.used;
        h.reallocated_flag = c.realloc;
        h.pending_flag = c.pending;
        h.uncorrectable_flag = c.uncorrectable;
        h.critical_warning = c.critical;
        // The cast makes a failure print the number; a `uint8_t` would be streamed as a character.
        EXPECT_EQ(derive_health_state(h), c.expected) << "used " << int(c.used);
    }
}

TEST(DeviceHealth, Names) {
    EXPECT_STREQ(health_state_name(HealthState::Healthy), "Healthy");
    EXPECT_STREQ(health_state_name(HealthState::Warning), "Warning");
    EXPECT_STREQ(health_state_name(HealthState::AtRisk), "At risk");
    EXPECT_STREQ(health_state_name(HealthState::Unknown), "Unknown");
    // A value outside the named states must still give a printable string.
    EXPECT_STREQ(health_state_name(7), "Unknown");
}

TEST(DeviceRecord, DefaultDescribesAnInaccessibleDrive) {
    DeviceRecord r;
    r.info.physical_path = "/dev/sdz";
    EXPECT_EQ(r.info.bus, BusType::Unknown);
    EXPECT_EQ(r.info.geometry.size_bytes, 0u);
    EXPECT_TRUE(r.info.model.empty());
    // Sector sizes default to 512 even though the drive size is 0, so dividing by them stays
    // defined.
    EXPECT_EQ(r.info.geometry.logical_sector_size, 512u);
    EXPECT_EQ(r.info.geometry.physical_sector_size, 512u);
}
