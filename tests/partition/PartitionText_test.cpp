// GUID text of GPT entries.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "partition/GuidText.h"

using namespace tarnvik::partition;

// The first three groups are little-endian on disk, so their bytes print reversed, while the last
// two print in stored order: 01 02 03 04 becomes 04030201, but 09 0A stays 090A.
TEST(GuidText, MixedEndianUpperCase) {
    struct Case {
        std::array<std::uint8_t, 16> bytes;
        const char* text;
    };
    const Case cases[] = {
        // The EFI system partition type as stored on disk.
        {{0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B},
         "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"},
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10},
         "04030201-0605-0807-090A-0B0C0D0E0F10"},
        {{}, "00000000-0000-0000-0000-000000000000"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
    };
    for (const auto& c : cases) {
        const std::string text = guid_to_text(std::span<const std::uint8_t, 16>(c.bytes));
        EXPECT_EQ(text, c.text);
        // 32 hex digits and four hyphens, also for the all-zero GUID, which is written out in
        // full.
        EXPECT_EQ(text.size(), 36u);
    }
}
