// UTF-8 <-> UTF-16 conversions used for paths and volume texts.
#include <gtest/gtest.h>

#include "os/win/TextConversion.h"

using namespace tarnvik::os::win;

TEST(TextConversion, RoundTrips) {
    const std::pair<std::string, std::wstring> table[] = {
        {"\\\\.\\PhysicalDrive0", L"\\\\.\\PhysicalDrive0"},
        {"Daten \xC3\xA4\xC3\xB6\xC3\xBC", L"Daten \u00E4\u00F6\u00FC"},
        {"\xE2\x82\xAC 10", L"\u20AC 10"},
        {"\xF0\x9F\x93\x80", L"\xD83D\xDCC0"},  // outside the BMP: a surrogate pair
    };
    for (const auto& [utf8, utf16] : table) {
        EXPECT_EQ(to_wide(utf8), utf16);
        EXPECT_EQ(to_narrow(utf16.c_str(), -1), utf8);  // NUL-terminated: no NUL in the result
        EXPECT_EQ(to_narrow(utf16.data(), static_cast<int>(utf16.size())), utf8);
    }
}

TEST(TextConversion, EmptyAndNull) {
    EXPECT_EQ(to_wide(""), L"");
    EXPECT_EQ(to_narrow(nullptr, -1), "");
    EXPECT_EQ(to_narrow(L"", -1), "");
    EXPECT_EQ(to_narrow(L"abc", 0), "");
    EXPECT_EQ(to_narrow(L"abcdef", 3), "abc");
    // A label buffer as Windows fills it: text, then NULs up to its size.
    wchar_t label[261] = L"DATA";
    EXPECT_EQ(to_narrow(label, -1), "DATA");
}
