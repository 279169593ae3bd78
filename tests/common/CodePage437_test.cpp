// Code page 437 against iconv's table of it, and its case pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/CodePage437.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;

TEST(CodePage437, DecodesAsIconvDoes) {
    TARNVIK_REQUIRE_TOOLS("iconv");
    testkit::TempDir dir;
    std::vector<std::uint8_t> all;
    // Bytes below 0x20 and 0x7F stay out of the iconv comparison; the low array below covers them
    // with literal expectations.
    for (int b = 0x20; b < 0x100; ++b)
        if (b != 0x7F) all.push_back(static_cast<std::uint8_t>(b));
    testkit::write_file_bytes(dir / "cp437.bin", all);
    const auto iconv = testkit::run_command("iconv -f CP437 -t UTF-8 " +
                                            testkit::shell_quote((dir / "cp437.bin").string()));
    ASSERT_EQ(iconv.exit_code, 0) << iconv.output;
    EXPECT_EQ(cp437_to_utf8(all.data(), all.size()), iconv.output);
    // Bytes below 128, control bytes included, stay as they are.
    const std::uint8_t low[] = {0x01, 0x1B, 'A', 0x7F};
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // \x1BA would be read as one escape.
    EXPECT_EQ(cp437_to_utf8(low, 4), std::string("\x01\x1B"
                                                 "A\x7F"));
}

TEST(CodePage437, ReverseLookupAndCase) {
    EXPECT_EQ(cp437_byte(U'É'), 0x90);
    EXPECT_EQ(cp437_byte(U'a'), 'a');
    EXPECT_EQ(cp437_byte(U'П'), std::nullopt);
    EXPECT_EQ(cp437_byte(0x1F600), std::nullopt);
    for (int b = 0x80; b < 0x100; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        const std::string text = cp437_to_utf8(&byte, 1);
        // The one character, decoded from its two or three UTF-8 bytes.
        const auto lead = static_cast<std::uint8_t>(text[0]);
        // A lead byte of 0xE0 or more starts a three-byte sequence, a lower one a two-byte
        // sequence, and the mask below keeps its payload bits. For 0x82 the text is C3 A9: 0xC3 &
        // 0x1F is 3, and (3 << 6) | 0x29 gives U+00E9.
        const int extra = lead >= 0xE0 ? 2 : 1;
        char32_t c = lead & (extra == 2 ? 0x0F : 0x1F);
        for (int i = 1; i <= extra; ++i) c = (c << 6) | (static_cast<std::uint8_t>(text[i]) & 0x3F);
        // The round trip holds only if no two bytes of the upper half decode to the same
        // character.
        EXPECT_EQ(cp437_byte(c), byte) << b;
    }
    struct Pair {
        std::uint8_t lower, upper;
    };
    // The accented pairs have no common distance, unlike ASCII's 0x20: 0x82 to 0x90 is 14, 0x84 to
    // 0x8E is 10, 0xA4 to 0xA5 is 1.
    for (const Pair p : {Pair{'a', 'A'}, Pair{'z', 'Z'}, Pair{0x82, 0x90}, Pair{0x84, 0x8E}, Pair{0xA4, 0xA5}}) {
        EXPECT_EQ(cp437_to_upper(p.lower), p.upper);
        EXPECT_EQ(cp437_to_lower(p.upper), p.lower);
    }
    // No upper case in the code page: unchanged.
    for (std::uint8_t b : {std::uint8_t{0x83}, std::uint8_t{0xE1}, std::uint8_t{'1'}, std::uint8_t{'_'}}) {
        EXPECT_EQ(cp437_to_upper(b), b);
        EXPECT_EQ(cp437_to_lower(b), b);
    }
}
