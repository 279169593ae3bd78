// The type catalogue and the choice of types from a user's words: names, extensions and kinds
// in any case select the rows to search for, and types that walks name files by are found
// through the rows whose walks give them, keeping only what was asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "deep/FileTypes.h"

using namespace tarnvik::scan;

namespace {

std::set<std::string> row_names(const TypeSelection& s) {
    std::set<std::string> names;
    for (const auto& r : s.rows) names.insert(r.name);
    return names;
}

}  // namespace

// Every row's type is in the catalogue, every row a walk is found by exists, and no word names
// two types: an extension belongs to one type, and none is another type's name.
TEST(FileTypes, TheCatalogueCoversTheRowsAndItsWordsAreUnambiguous) {
    const auto rows = builtin_type_names();
    for (const auto& name : rows) EXPECT_NE(file_type_named(name), nullptr) << name;
    std::set<std::string> names, extensions;
    for (const auto& t : builtin_file_types()) {
        EXPECT_TRUE(names.insert(t.name).second) << "twice: " << t.name;
        EXPECT_FALSE(t.extensions.empty()) << t.name;
        for (const auto& e : t.extensions) {
            EXPECT_TRUE(extensions.insert(e).second) << "extension of two types: " << e;
            EXPECT_EQ(e, [&] {
                std::string lower = e;
                std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                return lower;
            }()) << e;
        }
        const bool row = std::find(rows.begin(), rows.end(), t.name) != rows.end();
        EXPECT_TRUE(row || !t.found_by.empty()) << t.name << " is found by nothing";
        for (const auto& by : t.found_by) EXPECT_NE(std::find(rows.begin(), rows.end(), by), rows.end()) << by;
    }
    for (const auto& e : extensions) {
        const FileType* named = file_type_named(e);
        if (named) {
            EXPECT_NE(std::find(named->extensions.begin(), named->extensions.end(), e), named->extensions.end())
                << e << " is an extension of one type and the name of another";
        }
    }
}

TEST(FileTypes, WordsSelectRowsAndWhatIsKept) {
    struct Case {
        std::vector<std::string> words;
        std::set<std::string> rows;        // exactly the rows searched
        std::vector<std::string> kept;     // must not be dropped
        std::vector<std::string> dropped;  // must be dropped
        std::vector<std::string> unknown;
    };
    const Case cases[] = {
        {{"jpg"}, {"jpeg"}, {"jpeg"}, {}, {}},
        {{"JPE", ".Jpeg"}, {"jpeg"}, {"jpeg"}, {}, {}},
        {{"TIFF"}, {"tiff"}, {"tiff", "dng", "cr2"}, {}, {}},  // raw files are TIFF files
        {{"tif", "mpeg", "HTML"}, {"tiff", "mpg"}, {}, {}, {"HTML"}},
        {{"wav,png"}, {}, {}, {}, {"wav,png"}},  // one word each: the caller splits at commas
        // A type a walk names: its rows, and of what they find only it.
        {{"docx"}, {"zip"}, {"docx"}, {"zip", "xlsx", "jar", "epub"}, {}},
        {{"docx", "zip"}, {"zip"}, {"docx", "zip", "xlsx"}, {}, {}},
        {{"dll"}, {"exe"}, {"dll"}, {"exe"}, {}},
        {{"cr2"}, {"tiff"}, {"cr2"}, {"tiff", "nef"}, {}},
        {{"mov"}, {"mov", "mp4"}, {"mov"}, {"mp4", "m4a", "heic"}, {}},
        // A kind: all its types, and what the other rows it needs find of other kinds is dropped.
        {{"audio"}, {"mp3", "wav", "flac", "ogg", "m4a", "midi", "aiff", "au", "amr", "mp4"},
         {"mp3", "opus", "m4a"}, {"mp4", "mov", "heic"}, {}},
        {{"Pictures"},
         {"jpeg", "png", "gif", "eps", "bmp", "webp", "ico", "cur", "psd", "heic", "heif", "avif", "jp2", "exr", "dds",
          "tiff", "mp4"},
         {"jpeg", "heic", "cr3", "dng", "eps"},
         {"mp4", "mov", "m4a"},
         {}},
        {{"program"}, {"exe", "elf", "java-class", "wasm", "zip"}, {"dll", "elf-object", "jar", "apk"},
         {"zip", "docx"}, {}},
        {{"nosuch", "jpg"}, {"jpeg"}, {"jpeg"}, {}, {"nosuch"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        const auto s = select_types(c.words);
        const auto rows = row_names(s);
        EXPECT_EQ(rows, c.rows);
        for (const auto& t : c.kept) EXPECT_TRUE(s.keeps(t)) << t << " dropped";
        for (const auto& t : c.dropped) EXPECT_FALSE(s.keeps(t)) << t << " kept";
        EXPECT_EQ(s.unknown, c.unknown);
    }
    // Nothing asked: nothing selected (the caller then searches the whole table).
    EXPECT_TRUE(select_types({}).rows.empty());
}
