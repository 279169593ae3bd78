// SMART READ DATA pages given as bytes: attribute slots and the three warning flags.
#include <gtest/gtest.h>

#include <vector>

#include "os/AtaSmartDecoder.h"
#include "records/DeviceHealth.h"

using namespace tarnvik;

namespace {

// One 12-byte attribute entry for smart_page to place. Six bytes of raw are written, so a value
// above 48 bits would lose its top. Entries a test does not list stay all zero.
struct Slot {
    int index;  // 0..29
    std::uint8_t id;
    std::uint64_t raw;
    std::uint8_t current = 100, worst = 99;
};

// Lays out two header bytes and then room for thirty 12-byte entries: entry 29 starts at 2 + 12 *
// 29 = 350 and ends at 361. The index is not checked, so a slot beyond 29 would land in bytes that
// are no attribute.
std::vector<std::uint8_t> smart_page(std::initializer_list<Slot> slots) {
    std::vector<std::uint8_t> page(512, 0);
    page[0] = 0x10;  // data structure revision
    for (const auto& s : slots) {
        std::uint8_t* p = page.data() + 2 + 12 * s.index;
        p[0] = s.id;
        p[1] = 0x33;
        p[2] = 0x00;
        p[3] = s.current;
        p[4] = s.worst;
        // Lowest byte first: 0x010000 becomes 00 00 01 00 00 00, which leaves the two bytes the
        // flags look at zero.
        for (int b = 0; b < 6; ++b) p[5 + b] = static_cast<std::uint8_t>(s.raw >> (8 * b));
        p[11] = 0xEE;  // reserved: never part of the raw value
    }
    return page;
}

}  // namespace

// Ids 5, 197 and 198 raise the reallocated, pending and uncorrectable flags when raw & 0xFFFF is
// not zero. 0x8000 is the highest bit that still counts, and 0xFFFFFFFF0000 sets every bit above
// it without raising anything.
TEST(AtaSmartDecoder, WarningFlagsCountOnlyTheLow16BitsOfRaw) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> page;
        bool reallocated, pending, uncorrectable;
        dal::HealthState state;
    };
    const Case cases[] = {
        {"clean drive", smart_page({{0, 1, 0}, {1, 5, 0}, {2, 197, 0}, {3, 198, 0}}), false, false, false,
         dal::HealthState::Healthy},
        {"reallocated raw 0x010000 is a vendor counter", smart_page({{0, 5, 0x010000}}), false, false, false,
         dal::HealthState::Healthy},
        {"reallocated raw 1", smart_page({{0, 5, 1}}), true, false, false, dal::HealthState::Warning},
        {"pending raw 0x8000", smart_page({{4, 197, 0x8000}}), false, true, false, dal::HealthState::Warning},
        {"pending high bytes only", smart_page({{4, 197, 0xFFFFFFFF0000ULL}}), false, false, false,
         dal::HealthState::Healthy},
        {"offline uncorrectable", smart_page({{7, 198, 2}}), false, false, true, dal::HealthState::AtRisk},
        {"flags found in the last slot", smart_page({{29, 198, 1}}), false, false, true, dal::HealthState::AtRisk},
        {"other attributes never set flags", smart_page({{0, 9, 0xFFFF}, {1, 194, 0x2A}}), false, false, false,
         dal::HealthState::Healthy},
    };
    for (const auto& c : cases) {
        const auto h = os::decode_ata_smart_data(c.page);
        EXPECT_TRUE(h.available) << c.what;
        EXPECT_EQ(h.reallocated_flag, c.reallocated) << c.what;
        EXPECT_EQ(h.pending_flag, c.pending) << c.what;
        EXPECT_EQ(h.uncorrectable_flag, c.uncorrectable) << c.what;
        // The state is derived from the decoded record, so this column checks both functions
        // together: a reallocated or pending flag gives Warning, an uncorrectable one AtRisk.
        EXPECT_EQ(dal::derive_health_state(h), c.state) << c.what;
    }
}

TEST(AtaSmartDecoder, AttributesAreTheNonEmptySlotsInOrder) {
    // The filled slots have gaps between them and ids out of numeric order, so the expected 1,
    // 194, 5 can only come from walking the slots and skipping empty ones.
    auto page = smart_page({{0, 1, 0x605040302011ULL, 200, 180}, {2, 194, 37}, {29, 5, 3}});
    // Bytes after the 30th slot are not attributes, whatever they hold.
    page[2 + 12 * 30] = 9;
    const auto h = os::decode_ata_smart_data(page);
    ASSERT_EQ(h.attributes.size(), 3u);
    EXPECT_EQ(h.attributes[0].id, 1);
    EXPECT_EQ(h.attributes[0].current, 200);
    EXPECT_EQ(h.attributes[0].worst, 180);
    EXPECT_EQ(h.attributes[0].raw, 0x605040302011ULL);  // 48 bits, little-endian, reserved byte left out
    EXPECT_EQ(h.attributes[0].flags[0], 0x33);
    EXPECT_EQ(h.attributes[1].id, 194);
    EXPECT_EQ(h.attributes[1].raw, 37u);
    EXPECT_EQ(h.attributes[2].id, 5);
    EXPECT_TRUE(h.reallocated_flag);
    EXPECT_TRUE(h.pending_flag == false && h.uncorrectable_flag == false);
    // The NVMe fields stay untouched on an ATA drive.
    EXPECT_EQ(h.percentage_used, 0);
    EXPECT_EQ(h.media_errors, 0u);
}

TEST(AtaSmartDecoder, ShortPageIsUnavailable) {
    auto page = smart_page({{0, 198, 1}});
    // One byte short of a full page. The entry for id 198 is still complete in what remains, so
    // the flag would be set if the length were not checked first.
    page.resize(511);
    const auto h = os::decode_ata_smart_data(page);
    EXPECT_FALSE(h.available);
    EXPECT_TRUE(h.attributes.empty());
    EXPECT_FALSE(h.uncorrectable_flag);
    EXPECT_FALSE(os::decode_ata_smart_data({}).available);
}
