// NVMe SMART / health information logs given as bytes.
#include <gtest/gtest.h>

#include <vector>

#include "os/NvmeHealthDecoder.h"
#include "records/DeviceHealth.h"

using namespace tarnvik;

namespace {

// Writes the low bytes of value, lowest first. The caller keeps at + bytes within the log, since
// the indexing is unchecked. The default of 8 bytes fills one half of a 16-byte counter.
void put_le(std::vector<std::uint8_t>& log, std::size_t at, std::uint64_t value, int bytes = 8) {
    for (int b = 0; b < bytes; ++b) log[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (8 * b));
}

// The order of the fields matters, because the cases fill them by position and leave the rest
// zero: {0, 10, 0, 1} means wear 10 and a 1 in media_high.
struct Log {
    std::uint8_t critical = 0;
    std::uint8_t used = 0;
    std::uint64_t media_low = 0, media_high = 0;
    std::uint64_t error_log_entries = 0;  // the counter beside it, which is not media errors
};

// The spare stays at 100 and its threshold byte at 0, so the case for low spare rests on bit 0 of
// the critical warning alone, not on comparing the two numbers.
std::vector<std::uint8_t> health_log(const Log& l) {
    std::vector<std::uint8_t> log(512, 0);
    log[0] = l.critical;
    put_le(log, 1, 310, 2);  // composite temperature, kelvin
    log[3] = 100;            // available spare
    log[5] = l.used;
    // The media error counter is 16 bytes wide, at 160 to 175, and is written as two halves. The
    // next counter starts right behind it at 176, so a wrong offset would show up as a wrong
    // count.
    put_le(log, 160, l.media_low);
    put_le(log, 168, l.media_high);
    put_le(log, 176, l.error_log_entries);
    return log;
}

}  // namespace

TEST(NvmeHealthDecoder, FlagsAndState) {
    struct Case {
        const char* what;
        Log log;
        bool reallocated, uncorrectable;
        std::uint32_t media_errors;
        dal::HealthState state;
    };
    // Wear turns from Warning to AtRisk between 89 and 90, where the reallocated flag is raised
    // too. The media error count has to saturate because its field has 32 bits: 0x100000000 cut to
    // that width would be 0 and read as a drive without errors.
    const Case cases[] = {
        {"new drive", {0, 3}, false, false, 0, dal::HealthState::Healthy},
        {"wear 95", {0, 95}, true, false, 0, dal::HealthState::AtRisk},
        {"wear 90", {0, 90}, true, false, 0, dal::HealthState::AtRisk},
        {"wear 89", {0, 89}, false, false, 0, dal::HealthState::Warning},
        {"wear past 100", {0, 255}, true, false, 0, dal::HealthState::AtRisk},
        {"spare below threshold", {0x01, 10}, true, false, 0, dal::HealthState::AtRisk},
        {"media errors", {0, 10, 3}, false, true, 3, dal::HealthState::AtRisk},
        {"media errors beyond 32 bits saturate",
         {0, 10, 0x100000000ULL},
         false,
         true,
         0xFFFFFFFFu,
         dal::HealthState::AtRisk},
        {"media errors in the high half saturate", {0, 10, 0, 1}, false, true, 0xFFFFFFFFu, dal::HealthState::AtRisk},
        {"error log entries are not media errors", {0, 10, 0, 0, 42}, false, false, 0, dal::HealthState::Healthy},
    };
    for (const auto& c : cases) {
        const auto h = os::decode_nvme_health_log(health_log(c.log));
        EXPECT_TRUE(h.available) << c.what;
        EXPECT_EQ(h.reallocated_flag, c.reallocated) << c.what;
        EXPECT_EQ(h.uncorrectable_flag, c.uncorrectable) << c.what;
        // An NVMe log has no pending sectors and no attribute table, so these two stay empty in
        // every case, even the worst.
        EXPECT_FALSE(h.pending_flag) << c.what;
        EXPECT_TRUE(h.attributes.empty()) << c.what;
        EXPECT_EQ(h.media_errors, c.media_errors) << c.what;
        EXPECT_EQ(dal::derive_health_state(h), c.state) << c.what;
    }
}

TEST(NvmeHealthDecoder, CountersAreTheLow64BitsLittleEndian) {
    auto log = health_log({0x04, 7});
    // Eight different bytes, 08 at offset 32 up to 01 at offset 39, so that any mistake in byte
    // order changes the result.
    put_le(log, 32, 0x0102030405060708ULL);
    // Here a filled high half is ignored, unlike that of the media errors, which saturates the
    // count.
    put_le(log, 40, 0xFFFFFFFFFFFFFFFFULL);  // high half of the 128-bit counter
    put_le(log, 48, 123456789);
    const auto h = os::decode_nvme_health_log(log);
    EXPECT_EQ(h.critical_warning, 0x04);
    EXPECT_EQ(h.percentage_used, 7);
    EXPECT_EQ(h.data_units_read, 0x0102030405060708ULL);
    EXPECT_EQ(h.data_units_written, 123456789u);
}

TEST(NvmeHealthDecoder, ShortLogIsUnavailable) {
    // Wear 95 and one media error would raise both flags, so clear flags and a zero count show
    // that nothing was taken from the short log.
    auto log = health_log({0, 95, 1});
    log.resize(511);
    const auto h = os::decode_nvme_health_log(log);
    EXPECT_FALSE(h.available);
    EXPECT_FALSE(h.reallocated_flag);
    EXPECT_EQ(h.media_errors, 0u);
    // The count can also be asked for directly, and that way in has to check the length by itself.
    EXPECT_EQ(os::nvme_media_errors_count(log), 0u);
}
