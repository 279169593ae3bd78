// Names from the disk turned into one safe file-name component.
#include <gtest/gtest.h>

#include "recover/SafeFileName.h"

using tarnvik::recover::kMaxSafeNameBytes;
using tarnvik::recover::safe_file_name;

TEST(SafeFileName, ChangesHostileNamesPredictably) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"PHOTO.JPG", "PHOTO.JPG"},
        {"Fotos für Oma", "Fotos für Oma"},
        {"", "_"},
        {".", "_"},
        {"..", "__"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"a/b\\c", "a_b_c"},
        {std::string("a\0b", 3), "a_b"},
        {"tab\there\n", "tab_here_"},
        {"?EADME.MD", "_EADME.MD"},
        {"x<>:\"|?*y", "x_______y"},
        {"trailing. ", "trailing__"},
        {"CON", "_CON"},
        {"nul.tar.gz", "_nul.tar.gz"},
        {"com1 .txt", "_com1 .txt"},
        {"CONSOLE", "CONSOLE"},
        {"COM10", "COM10"},
        {".con", ".con"},
        {"\xff\xfe" "abc", "__abc"},
        {"\xc3\x28", "_("},            // broken two-byte sequence
        {"\xed\xa0\x80", "___"},       // an encoded surrogate
        {"\xe2\x82\xac.txt", "\xe2\x82\xac.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.in), c.out) << "input: " << c.in;
}

TEST(SafeFileName, ShortensLongNamesKeepingTheExtensionAndWholeCharacters) {
    const std::string long_ascii(300, 'a');
    auto s = safe_file_name(long_ascii + ".jpeg");
    EXPECT_EQ(s.size(), kMaxSafeNameBytes);
    EXPECT_EQ(s.substr(s.size() - 5), ".jpeg");

    std::string umlauts;
    for (int i = 0; i < 200; ++i) umlauts += "\xc3\xbc";  // ü, two bytes each
    s = safe_file_name(umlauts);
    EXPECT_LE(s.size(), kMaxSafeNameBytes);
    EXPECT_EQ(s.size() % 2, 0u) << "a character was cut in half";
    EXPECT_EQ(safe_file_name(s), s) << "a safe name is its own safe name";
}
