// Unicode simple case folding: letters of every script fold alike in both cases, letters
// without a one-to-one folding stay themselves, stray bytes stay apart.
#include <gtest/gtest.h>

#include "common/CaseFolding.h"

using namespace tarnvik;

TEST(CaseFolding, LettersOfEveryScriptFoldToOneForm) {
    struct Case {
        char32_t letter;
        char32_t folded;
    };
    const Case cases[] = {
        {U'A', U'a'},         {U'z', U'z'},         {U'1', U'1'},
        {U'Å', U'å'},         {U'Ø', U'ø'},         {U'Æ', U'æ'},          // Latin-1
        {U'Ā', U'ā'},         {U'Ž', U'ž'},         {U'Ÿ', U'ÿ'},          // the alternating pairs, and one far off
        {U'Σ', U'σ'},         {U'ς', U'σ'},         {U'Ά', U'ά'},          // final sigma folds with sigma
        {U'Ж', U'ж'},         {U'Ё', U'ё'},         {U'Ѣ', U'ѣ'},          // Cyrillic, also its older letters
        {U'Ա', U'ա'},         {U'Ⴀ', U'ⴀ'},         {U'Ꭰ', U'Ꭰ'},          // Armenian, Georgian; Cherokee folds to upper
        {U'ꭰ', U'Ꭰ'},         {U'Ａ', U'ａ'},         {U'\u212A', U'k'},     // full-width; the Kelvin sign is a k
        {U'ẞ', U'ß'},         {U'ß', U'ß'},         {U'İ', U'İ'},          // no one-letter folding: stays
        {U'\U00010400', U'\U00010428'},             {U'\U0001E900', U'\U0001E922'},  // Deseret, Adlam
        {U'あ', U'あ'},       {U'中', U'中'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(case_fold(c.letter), c.folded) << std::hex << static_cast<unsigned>(c.letter);
}

// A folded letter folds no further: a run of the table that ended on a letter that itself
// folds, or a stride that ran past its pairs, would show here.
TEST(CaseFolding, FoldingIsIdempotentOverAllCodePoints) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(case_fold(case_fold(c)), case_fold(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(CaseFolding, CodePointsOfUtf8TextWithStrayBytesKeptApart) {
    EXPECT_EQ(folded_code_points("Åsa/ΣΟΦΊΑ"), U"åsa/σοφία");
    EXPECT_EQ(folded_code_points("\xF0\x90\x90\x80"), U"\U00010428");
    // A stray byte, a cut sequence and an overlong form are bytes, each its own.
    EXPECT_EQ(folded_code_points("a\xFF\xC3"), (std::u32string{U'a', kStrayByteBase + 0xFF, kStrayByteBase + 0xC3}));
    EXPECT_EQ(folded_code_points("\xC0\xAF"), (std::u32string{kStrayByteBase + 0xC0, kStrayByteBase + 0xAF}));
    EXPECT_NE(folded_code_points("\xC5"), folded_code_points("\xE5"));  // not Latin-1 letters
}
