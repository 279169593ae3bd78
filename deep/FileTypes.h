// The names a carved file can carry, with the extensions people know them by and their kind
// (picture, document, ...), and the choice of types that a user's words ("jpg", "TIFF",
// "picture", "docx") make: which signature rows to search for and which files to keep.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "deep/FileSignature.h"

namespace tarnvik::scan {

enum class FileKind { Picture, Document, Audio, Video, Archive, Program, Other };

// "picture", "document", "audio", "video", "archive", "program", "other".
const char* file_kind_name(FileKind kind);

struct FileType {
    std::string name;                     // as carved files are named ("jpeg", "docx")
    FileKind kind = FileKind::Other;
    std::vector<std::string> extensions;  // without dots, lower case; the first is what its files get
    // The rows, by name, whose structure walk names some of their files so (a "zip" row names a
    // Word file "docx"); empty for a type that only its own rows find.
    std::vector<std::string> found_by;
};

// Every type of the built-in rows (in table order), then the types that walks name files by.
const std::vector<FileType>& builtin_file_types();

// The type of this name; null for none.
const FileType* file_type_named(std::string_view name);

// What a list of words selects. A word is a type's name, one of its extensions or a kind (also
// in the plural), in any case; names come before extensions ("doc" is the Word type, not the
// compound-file row whose files also end in .doc).
struct TypeSelection {
    std::vector<FileSignature> rows;  // in table order
    // The types to leave out of what the rows find. A row chosen only because its walk names
    // some files as an asked type ("docx" searches the zip rows) finds others too: those no
    // asked type's rows would find are left out (the archives that are not Word files).
    std::vector<std::string> dropped;
    std::vector<std::string> unknown;  // the words that name nothing, as given

    bool keeps(std::string_view type) const;
};

TypeSelection select_types(const std::vector<std::string>& words);

}  // namespace tarnvik::scan
