// The one rate and time-left estimate: the rate over the last 30 seconds, the time left at it,
// and a restart for a job's next phase.
#include <gtest/gtest.h>

#include "common/RateEstimator.h"

namespace tarnvik {
namespace {

TEST(RateEstimatorTest, RateOverTheLastThirtySecondsAndTimeLeft) {
    constexpr std::int64_t s = 1'000'000'000;
    RateEstimator rate;
    struct Step {
        std::int64_t time;
        std::uint64_t done;
        double bytes_per_second;
        bool eta_valid;
        std::uint64_t eta;
    };
    const Step steps[] = {
        {0, 0, 0, false, 0},           // one sample: no rate
        {2 * s, 1000, 500, true, 18},  // 9000 bytes left at 500 B/s
        {4 * s, 1000, 250, true, 36},
        {35 * s, 7000, 0, false, 0},  // everything older than 5 s dropped, but the newest stays
        {37 * s, 9000, 1000, true, 1},
        {38 * s, 9000, 2000.0 / 3, true, 1},  // 1.5 s, truncated
        {39 * s, 12000, 1250, false, 0},      // beyond the total: a rate, no estimate
        {40 * s, 3000, 0, false, 0},          // fewer bytes than the oldest sample: no rate
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.time / s);
        const RateEstimate p = rate.update(st.done, 10000, st.time);
        EXPECT_NEAR(p.bytes_per_second, st.bytes_per_second, 1e-9);
        EXPECT_EQ(p.eta_valid, st.eta_valid);
        EXPECT_EQ(p.eta_seconds, st.eta);
        EXPECT_DOUBLE_EQ(p.percent, static_cast<double>(st.done) / 100.0);
    }
    RateEstimator empty;
    const RateEstimate zero = empty.update(0, 0, 5 * s);
    EXPECT_EQ(zero.percent, 0.0);
    EXPECT_FALSE(zero.eta_valid);
}

TEST(RateEstimatorTest, ARestartCountsTheNextPhaseFromItsOwnSamples) {
    constexpr std::int64_t s = 1'000'000'000;
    RateEstimator rate;
    rate.update(0, 1000, 0);
    EXPECT_EQ(rate.update(800, 1000, 2 * s).bytes_per_second, 400);
    rate.restart();
    EXPECT_EQ(rate.update(0, 1000, 3 * s).bytes_per_second, 0);  // one sample of the new phase
    EXPECT_EQ(rate.update(100, 1000, 4 * s).bytes_per_second, 100);
}

}  // namespace
}  // namespace tarnvik
