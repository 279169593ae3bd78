// Names from the disk turned into one safe file-name component.
#include <gtest/gtest.h>

#include "recover/SafeFileName.h"

using tarnvik::recover::kMaxSafeNameBytes;
using tarnvik::recover::numbered_safe_name;
using tarnvik::recover::safe_file_name;

// Bytes that are not valid UTF-8 are replaced one by one, so the encoded surrogate ED A0 80 gives
// three underscores. A valid but unwanted character is replaced as a whole: the three bytes of
// U+202E give one.
TEST(SafeFileName, ChangesHostileNamesPredictably) {
    struct Case {
        // std::string rather than a char pointer, so that an input can hold a NUL byte: "a\0b" is
        // built with its length, 3.
        std::string in, out;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\xfe"
    // followed directly by "abc" would be read as one escape. Reserved names match in either case
    // on the part before the first dot, less trailing spaces, so "nul.tar.gz" and "com1 .txt" get
    // a prefix while "COM10" and ".con" stay.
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
        {"\xff\xfe"
         "abc",
         "__abc"},
        {"\xc3\x28", "_("},       // broken two-byte sequence
        {"\xed\xa0\x80", "___"},  // an encoded surrogate
        {"\xe2\x82\xac.txt", "\xe2\x82\xac.txt"},
        {"Caf\xc3\xa9 \xf0\x9f\x98\x80.txt", "Caf\xc3\xa9 \xf0\x9f\x98\x80.txt"},
        {"\xc2\x9b"
         "31m",
         "_31m"},  // U+009B, a C1 control (CSI)
        {"a\xc2\x85"
         "b",
         "a_b"},                                   // U+0085, next line
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},          // U+00A0 is no control
        {"holiday\xe2\x80\xaegpj.exe", "holiday_gpj.exe"},  // U+202E: would read "exe.jpg"
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "____"},  // U+202A to U+202D
        {"a\xe2\x81\xa6" "b\xe2\x81\xa9.txt", "a_b_.txt"},         // U+2066, U+2069
        {"\xe2\x80\xa9\xe2\x81\xaa", "\xe2\x80\xa9\xe2\x81\xaa"},  // U+2029, U+206A are none of them
        {"\xef\xbf\xbd.txt", "\xef\xbf\xbd.txt"},  // U+FFFD, as an unpaired surrogate decodes
    };
    for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.in), c.out) << "input: " << c.in;
}

TEST(SafeFileName, ShortensLongNamesKeepingTheExtensionAndWholeCharacters) {
    // 125 two-byte characters and five bytes of extension: 250 + 5 = 255, the longest name that
    // stays whole.
    std::string exactly_255;
    for (int i = 0; i < 125; ++i) exactly_255 += "\xc3\xa9";
    exactly_255 += ".jpeg";
    ASSERT_EQ(exactly_255.size(), 255u);
    EXPECT_EQ(safe_file_name(exactly_255), exactly_255) << "255 bytes fit";

    // 305 bytes with the extension, so the cut has to come out of the letters before ".jpeg".
    const std::string long_ascii(300, 'a');
    auto s = safe_file_name(long_ascii + ".jpeg");
    EXPECT_EQ(s.size(), kMaxSafeNameBytes);
    EXPECT_EQ(s.substr(s.size() - 5), ".jpeg");

    // 400 bytes without an extension. The limit is odd, so a cut at exactly 255 would split a
    // character; an even size shows that none was.
    std::string umlauts;
    for (int i = 0; i < 200; ++i) umlauts += "\xc3\xbc";  // ü, two bytes each
    s = safe_file_name(umlauts);
    EXPECT_LE(s.size(), kMaxSafeNameBytes);
    EXPECT_EQ(s.size() % 2, 0u) << "a character was cut in half";
    EXPECT_EQ(safe_file_name(s), s) << "a safe name is its own safe name";
}

TEST(SafeFileName, ReservedNamesAndNumberingStayWithinTheLimit) {
    // 4 + 251 = 255 bytes fit, but the "_" put before a reserved name makes 256, so the limit must
    // hold after the prefix too. Nearly all of the name is extension here, and the start must
    // still survive.
    const std::string reserved = "con." + std::string(251, 'a');
    const std::string safe = safe_file_name(reserved);
    EXPECT_LE(safe.size(), kMaxSafeNameBytes);
    EXPECT_EQ(safe.substr(0, 5), "_con.");

    std::string long_name;
    for (int i = 0; i < 125; ++i) long_name += "\xc3\xa9";
    long_name += ".jpeg";
    // Number 0 leaves the name as it is. For the 255-byte name, "_1" takes one character from the
    // stem (248 + 2 + 5 = 255), while "_1234" takes three and ends at 254, as half a character
    // cannot be kept.
    const struct {
        std::string name;
        unsigned n;
        std::string want_end;
    } cases[] = {
        {"a.txt", 0, "a.txt"},
        {"a.txt", 12, "a_12.txt"},
        {long_name, 1, "_1.jpeg"},
        {long_name, 1234, "_1234.jpeg"},
    };
    for (const auto& c : cases) {
        const std::string numbered = numbered_safe_name(c.name, c.n);
        EXPECT_LE(numbered.size(), kMaxSafeNameBytes);
        EXPECT_TRUE(numbered.ends_with(c.want_end)) << numbered;
        EXPECT_EQ(safe_file_name(numbered), numbered) << "whole characters, nothing to change";
    }
}
