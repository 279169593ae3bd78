// Text from a disk shown to people: which characters change how the text around them is shown,
// and how they are written instead.
#include <gtest/gtest.h>

#include "common/Utf8Text.h"

using tarnvik::escaped_for_display;

// The bidirectional controls are escaped as control characters are; their neighbours in the
// same blocks (marks and spaces that only show or separate) are kept.
TEST(EscapedForDisplay, ControlsAndBidirectionalOverridesBecomeEscapes) {
    struct Case {
        std::string in, shown;
    };
    const Case cases[] = {
        {"IMG_0001.JPG", "IMG_0001.JPG"},
        {"holiday\xe2\x80\xaegpj.exe", "holiday\\xe2\\x80\\xaegpj.exe"},  // U+202E right-to-left override
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",                // U+202A to U+202D
         "\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad"},
        {"a\xe2\x81\xa6" "b\xe2\x81\xa7" "c\xe2\x81\xa8" "d\xe2\x81\xa9",  // U+2066 to U+2069 isolates
         "a\\xe2\\x81\\xa6b\\xe2\\x81\\xa7c\\xe2\\x81\\xa8d\\xe2\\x81\\xa9"},
        {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",  // U+2029, U+202F, U+2065, U+206A: not these
         "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        {"tab\there\x7f", "tab\\x09here\\x7f"},
        {"\xc2\x9b" "31m \xc2\xa0", "\\xc2\\x9b31m \xc2\xa0"},  // C1 CSI escaped, no-break space kept
        {"\xff" "caf\xc3\xa9", "\\xffcaf\xc3\xa9"},             // a stray byte alone
        {"\xe2\x80", "\\xe2\\x80"},                             // an override cut short is two stray bytes
        {"Σχολείο \xf0\x9f\x98\x80", "Σχολείο \xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(escaped_for_display(c.in, false), c.shown) << c.in;
}

TEST(EscapedForDisplay, BackslashOnlyWhenAsked) {
    EXPECT_EQ(escaped_for_display("a\\x41", false), "a\\x41");
    EXPECT_EQ(escaped_for_display("a\\x41", true), "a\\x5cx41") << "an escape must not be forgeable";
}
