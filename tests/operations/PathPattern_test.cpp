// The --path filter: shell-style patterns, letters in any case, and a folder's pattern taking
// everything below it.
#include <gtest/gtest.h>

#include "operations/PathPattern.h"

using namespace tarnvik::operations;

TEST(PathPattern, MatchesEntriesAndTheirFolders) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"DCIM", "/DCIM", true},                         // anchored at the root
        {"/dcim", "/DCIM/100CANON/IMG_0001.JPG", true},  // a folder takes its contents, any case
        {"/DCIM", "/DCIMX/A.JPG", false},                // a prefix of a name is not its folder
        {"/DCIM", "/OLD/DCIM/A.JPG", false},             // nor is a folder of the same name lower down
        {"*.bin", "/A/B/C/DEEP.BIN", true},              // "*" crosses "/"
        {"*.BIN", "/DOCS/README.TXT", false},
        {"/DOCS/?EADME.TXT", "/DOCS/README.TXT", true},
        {"/DOCS/?EADME.TXT", "/DOCS/RREADME.TXT", false},  // "?" is exactly one character
        {"/A*B*C", "/AxxBxxC", true},
        {"/A*B*C", "/AxxBxxD", false},
        {"", "/anything", true},   // no pattern: everything
        {"/", "/anything", true},  // the root: everything
        // A folder named with or without its trailing "/" takes its whole tree, at any depth.
        {"/Documents/Taxes", "/Documents/Taxes/2023/March/return.pdf", true},
        {"/Documents/Taxes/", "/Documents/Taxes/2023/March/return.pdf", true},
        {"/Documents/Taxes/", "/Documents/Taxes", true},
        {"/Documents/Taxes", "/Documents/Taxes 2019/return.pdf", false},
        // Letters of every script in any case, "?" one letter of however many bytes.
        {"/jobb/ålesund", "/Jobb/Ålesund/Kart.txt", true},
        {"/ΣΧΟΛΕΊΟ", "/σχολείο/εργασία.txt", true},
        {"/σχολειο", "/σχολείο", false},  // an accented letter is a letter of its own
        {"/jobb/?lesund", "/Jobb/Ålesund", true},
        {"/jobb/??lesund", "/Jobb/Ålesund", false},
        {"*ς", "/ΟΔΟΣ", true},
        // Bytes that are not UTF-8 match only themselves.
        {"/a\xFF", "/A\xFF", true},
        {"/a\xFF", "/A\xFE", false},
        {"/?", "/\xFF", true},
    };
    for (const auto& c : cases) EXPECT_EQ(PathPattern(c.pattern).matches(c.path), c.matches) << c.pattern << " on " << c.path;
}

// Backtracking only to the last "*" keeps a hostile pattern linear in practice.
TEST(PathPattern, ManyStarsOnALongNameStillFail) {
    const std::u32string path = U"/" + std::u32string(4000, U'a');
    EXPECT_FALSE(glob_match(U"/" + std::u32string(50, U'*') + U"b", path));
    EXPECT_TRUE(glob_match(U"/" + std::u32string(50, U'*') + U"a", path));
}
