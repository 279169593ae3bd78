// UTF-16 names from disk decoded to UTF-8: pairs joined, lone surrogates replaced, and the
// narrow-name reader's stop at unit 0 and at the last whole unit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Utf16Name.h"

namespace {

std::vector<std::uint8_t> utf16le(const std::u16string& s) {
    std::vector<std::uint8_t> out;
    for (char16_t u : s) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf16Name, CodeUnitsToUtf8) {
    struct Case {
        std::u16string units;
        std::string expected;
    };
    const Case cases[] = {
        {u"photo.jpg", "photo.jpg"},
        {u"Caf\u00e9 cr\u00e8me.txt", "Caf\xC3\xA9 cr\xC3\xA8me.txt"},  // two bytes
        {u"\u0416\u20ac\uffff", "\xD0\x96\xE2\x82\xAC\xEF\xBF\xBF"},    // two and three bytes
        {u"\U0001F600", "\xF0\x9F\x98\x80"},                            // a pair: four bytes
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},                            // the last code point
        {std::u16string{0xD83D}, kReplacement},                         // high surrogate at the end
        {std::u16string{0xD83D, u'A'}, kReplacement + "A"},             // high without its low
        {std::u16string{0xDE00, u'a'}, kReplacement + "a"},             // low alone
        {std::u16string{0xDE00, 0xD83D}, kReplacement + kReplacement},  // a pair the wrong way round
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, kReplacement + "\xF0\x9F\x98\x80"},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},  // unit 0 is the caller's to cut
        {u"", ""},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint16_t> units(c.units.begin(), c.units.end());
        EXPECT_EQ(tarnvik::utf16_to_utf8(units.data(), units.size()), c.expected) << c.expected;
    }
}

TEST(Utf16Name, NarrowNameStopsAtUnitZeroAndTheLastWholeUnit) {
    struct Case {
        std::u16string units;
        std::size_t byte_count;  // SIZE_MAX: all of them
        std::string expected;
    };
    const Case cases[] = {
        {u"Basic data partition", SIZE_MAX, "Basic data partition"},
        {u"Donn\u00e9es \u00e0 sauver", SIZE_MAX,
         "Donn\xC3\xA9"
         "es \xC3\xA0 sauver"},
        {u"\u65e5\u672c", SIZE_MAX, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {u"a\U0001F600b", SIZE_MAX,
         "a\xF0\x9F\x98\x80"
         "b"},
        {std::u16string(u"ab\0cd", 5), SIZE_MAX, "ab"},  // stops at the first unit 0
        {u"abcd", 5, "ab"},                              // half a unit at the end is not read
        {u"\U0001F600", 3, kReplacement},                // a pair cut after its high half
        {u"abcd", 0, ""},
        {u"\u007f\u0080", SIZE_MAX, "\x7F\xC2\x80"},
    };
    for (const auto& c : cases) {
        const auto bytes = utf16le(c.units);
        const std::size_t n = c.byte_count == SIZE_MAX ? bytes.size() : c.byte_count;
        EXPECT_EQ(tarnvik::utf16_to_narrow_name(bytes.data(), n), c.expected) << c.expected;
    }
}

}  // namespace
