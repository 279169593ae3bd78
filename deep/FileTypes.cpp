/*
 * Turns the words a user gives into the signature rows to search for and the file names to discard
 * afterwards. A table, built once and kept for the life of the program, describes each name a
 * carved file can carry, and its found_by lists link names given by structure walks to the rows
 * that run those walks. select_types resolves words to types, follows these links to the rows,
 * then follows them back to find what else those rows would bring in. The table and the signature
 * rows are joined by comparing names as strings, so a spelling that differs between them silently
 * breaks the link.
 */
#include "deep/FileTypes.h"

#include <algorithm>
#include <set>

namespace tarnvik::scan {
namespace {

using K = FileKind;

// One row per name the built-in rows carry, in table order, then the names the walks give.
// Every name a walk can give belongs here, with the rows whose walk gives it.
std::vector<FileType> make_types() {
    // Asking for one of these types also searches every row named "mp4": those for isom and mp42
    // and the one without a brand check.
    const std::vector<std::string> iso_media = {"mp4"};  // the rows of the other ftyp brands
    // Each entry gives name, kind, extensions and found_by. Links are followed one step only, so
    // "heic" has to list both "heif" and "mp4", although "heif" lists "mp4" itself.
    return {
        {"jpeg", K::Picture, {"jpg", "jpeg", "jpe", "jfif"}, {}},
        {"png", K::Picture, {"png"}, {}},
        {"pdf", K::Document, {"pdf"}, {}},
        {"gif", K::Picture, {"gif"}, {}},
        // Compound files the walk cannot name (neither Word, Excel, PowerPoint nor Outlook).
        {"ole2-doc", K::Document, {"cfb"}, {}},
        {"rtf", K::Document, {"rtf"}, {}},
        {"chm", K::Document, {"chm"}, {}},
        {"mobi", K::Document, {"mobi", "azw"}, {}},
        {"djvu", K::Document, {"djvu", "djv"}, {}},
        {"ps", K::Document, {"ps"}, {}},
        {"eps", K::Picture, {"eps", "epsf"}, {}},
        {"wpd", K::Document, {"wpd", "wp"}, {}},
        {"bmp", K::Picture, {"bmp", "dib"}, {}},
        {"webp", K::Picture, {"webp"}, {}},
        {"ico", K::Picture, {"ico"}, {}},
        {"cur", K::Picture, {"cur"}, {}},
        {"psd", K::Picture, {"psd"}, {}},
        {"heic", K::Picture, {"heic", "heics"}, {"heif", "mp4"}},
        {"heif", K::Picture, {"heif", "hif"}, iso_media},
        {"avif", K::Picture, {"avif"}, {"heif", "mp4"}},
        {"jp2", K::Picture, {"jp2", "jpx"}, {}},
        {"exr", K::Picture, {"exr"}, {}},
        {"dds", K::Picture, {"dds"}, {}},
        {"mp4", K::Video, {"mp4", "m4p"}, {}},
        {"mov", K::Video, {"mov", "qt"}, iso_media},
        {"m4v", K::Video, {"m4v"}, iso_media},
        {"avi", K::Video, {"avi"}, {}},
        {"matroska", K::Video, {"mkv", "mka", "mk3d"}, {}},
        {"flv", K::Video, {"flv"}, {}},
        {"wmv", K::Video, {"wmv", "asf", "wma"}, {}},
        {"mpg", K::Video, {"mpg", "mpeg", "mpe", "m2p", "vob"}, {}},
        {"3gp", K::Video, {"3gp", "3gpp"}, iso_media},
        {"mp3", K::Audio, {"mp3"}, {}},
        {"wav", K::Audio, {"wav", "wave"}, {}},
        {"flac", K::Audio, {"flac"}, {}},
        {"ogg", K::Audio, {"ogg", "oga", "ogv", "ogx"}, {}},
        {"m4a", K::Audio, {"m4a", "m4b"}, iso_media},
        {"midi", K::Audio, {"mid", "midi"}, {}},
        {"aiff", K::Audio, {"aiff", "aif"}, {}},
        {"au", K::Audio, {"au", "snd"}, {}},
        {"amr", K::Audio, {"amr"}, {}},
        {"rar", K::Archive, {"rar"}, {}},
        {"7z", K::Archive, {"7z"}, {}},
        {"xz", K::Archive, {"xz", "txz"}, {}},
        {"zstd", K::Archive, {"zst", "zstd"}, {}},
        {"tar", K::Archive, {"tar"}, {}},
        {"cab", K::Archive, {"cab"}, {}},
        {"iso", K::Archive, {"iso"}, {}},
        {"lz4", K::Archive, {"lz4"}, {}},
        {"sqlite", K::Other, {"sqlite", "sqlite3", "db"}, {}},
        {"mdb", K::Other, {"mdb"}, {}},
        {"accdb", K::Other, {"accdb"}, {}},
        {"java-class", K::Program, {"class"}, {}},
        {"git-pack", K::Archive, {"pack"}, {}},
        {"wasm", K::Program, {"wasm"}, {}},
        {"zip", K::Archive, {"zip"}, {}},
        {"gzip", K::Archive, {"gz", "tgz", "gzip"}, {}},
        {"bzip2", K::Archive, {"bz2", "tbz2", "bzip2"}, {}},
        {"exe", K::Program, {"exe"}, {}},
        {"elf", K::Program, {"elf", "so"}, {}},
        {"tiff", K::Picture, {"tif", "tiff"}, {}},
        // Named by the walks.
        {"doc", K::Document, {"doc", "dot"}, {"ole2-doc"}},
        {"xls", K::Document, {"xls", "xlt"}, {"ole2-doc"}},
        {"ppt", K::Document, {"ppt", "pps", "pot"}, {"ole2-doc"}},
        {"msg", K::Document, {"msg"}, {"ole2-doc"}},
        {"docx", K::Document, {"docx", "docm"}, {"zip"}},
        {"xlsx", K::Document, {"xlsx", "xlsm"}, {"zip"}},
        {"pptx", K::Document, {"pptx", "pptm"}, {"zip"}},
        {"odt", K::Document, {"odt"}, {"zip"}},
        {"ods", K::Document, {"ods"}, {"zip"}},
        {"odp", K::Document, {"odp"}, {"zip"}},
        {"odg", K::Document, {"odg"}, {"zip"}},
        {"epub", K::Document, {"epub"}, {"zip"}},
        {"jar", K::Program, {"jar"}, {"zip"}},
        {"apk", K::Program, {"apk"}, {"zip"}},
        {"3g2", K::Video, {"3g2"}, iso_media},
        {"cr3", K::Picture, {"cr3"}, iso_media},
        {"webm", K::Video, {"webm"}, {"matroska"}},
        {"opus", K::Audio, {"opus"}, {"ogg"}},
        {"dll", K::Program, {"dll"}, {"exe"}},
        {"elf-object", K::Program, {"o"}, {"elf"}},
        {"dng", K::Picture, {"dng"}, {"tiff"}},
        {"cr2", K::Picture, {"cr2"}, {"tiff"}},
        {"nef", K::Picture, {"nef"}, {"tiff"}},
        {"arw", K::Picture, {"arw"}, {"tiff"}},
        {"pef", K::Picture, {"pef"}, {"tiff"}},
    };
}

// A new kind has to be added here as well as to file_kind_name, or its word will select nothing.
constexpr FileKind kKinds[] = {K::Picture, K::Document, K::Audio, K::Video, K::Archive, K::Program, K::Other};

// Changes ASCII letters only, independent of the locale, so the bytes of UTF-8 characters pass
// through untouched.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The types a word names: one by name, else every type with that extension, else a kind's.
std::vector<const FileType*> types_of_word(std::string_view given) {
    std::string word = lower(given);
    // Removes one dot, so ".JPG" becomes "jpg". A lone dot leaves an empty word, which matches
    // nothing and ends up among the unknown ones.
    if (!word.empty() && word[0] == '.') word.erase(0, 1);
    std::vector<const FileType*> found;
    // A name wins outright, and the extensions are not looked at. "jpg" is no type's name, so it
    // goes on and finds "jpeg" by extension.
    if (const FileType* t = file_type_named(word)) return {t};
    for (const auto& t : builtin_file_types())
        if (std::find(t.extensions.begin(), t.extensions.end(), word) != t.extensions.end()) found.push_back(&t);
    if (!found.empty()) return found;
    // Reached when neither a name nor an extension fits. A kind also brings in types that walks
    // name: "documents" includes docx and with it the zip rows.
    for (FileKind kind : kKinds) {
        const std::string name = file_kind_name(kind);
        if (word != name && word != name + "s") continue;
        for (const auto& t : builtin_file_types())
            if (t.kind == kind) found.push_back(&t);
    }
    return found;
}

// The names a row of this name may give its files: its own and those its walk gives.
void add_given_by_row(const std::string& row, std::set<std::string>& names) {
    // The row's own name comes first because a walk may leave it unchanged: "zip" yields zip,
    // docx, jar and the other types that list it.
    names.insert(row);
    for (const auto& t : builtin_file_types())
        if (std::find(t.found_by.begin(), t.found_by.end(), row) != t.found_by.end()) names.insert(t.name);
}

}  // namespace

const char* file_kind_name(FileKind kind) {
    switch (kind) {
    case FileKind::Picture: return "picture";
    case FileKind::Document: return "document";
    case FileKind::Audio: return "audio";
    case FileKind::Video: return "video";
    case FileKind::Archive: return "archive";
    case FileKind::Program: return "program";
    case FileKind::Other: return "other";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, compilers
    // can still warn about a kind that has no case.
    return "other";
}

const std::vector<FileType>& builtin_file_types() {
    // Built at the first call and constant from then on, so the pointers into it that the lookups
    // hand out stay valid.
    static const std::vector<FileType> types = make_types();
    return types;
}

const FileType* file_type_named(std::string_view name) {
    // The comparison is exact; types_of_word lowers the case before it calls.
    for (const auto& t : builtin_file_types())
        if (t.name == name) return &t;
    return nullptr;
}

bool TypeSelection::keeps(std::string_view type) const {
    // Expects the name a carved file ends up with, not its row's. With nothing dropped, any type
    // is kept.
    return std::find(dropped.begin(), dropped.end(), type) == dropped.end();
}

// An empty list of words selects no rows at all, not the whole table.
TypeSelection select_types(const std::vector<std::string>& words) {
    TypeSelection selection;
    std::set<std::string> asked;
    for (const auto& word : words) {
        const auto types = types_of_word(word);
        if (types.empty()) selection.unknown.push_back(word);
        // Asking for "jpg" and "jpeg" together adds the type once.
        for (const FileType* t : types) asked.insert(t->name);
    }
    // The rows of the asked types, and the rows whose walks name files as one of them.
    std::set<std::string> rows = asked, helpers;
    // The pointer needs no null check, as the names in asked come from the table itself. Helpers
    // are the rows brought in just for their walks: "docx" gives rows {docx, zip} and helpers
    // {zip}. That no signature row is called docx does no harm.
    for (const auto& name : asked)
        for (const auto& row : file_type_named(name)->found_by)
            if (!asked.count(row) && rows.insert(row).second) helpers.insert(row);
    // The rows come from a fresh copy of the table, so they can be moved out. Going through it in
    // order keeps the order in which rows are tried.
    for (auto& s : builtin_signatures())
        if (rows.count(s.name)) selection.rows.push_back(std::move(s));
    // Rows asked for by name keep whatever their walks find, so "zip" alone also keeps docx and
    // jar files.
    if (helpers.empty()) return selection;

    // With "heif" asked, "mp4" is the helper. The heif rows can also give heic and avif, so these
    // count as wanted although the mp4 rows give them too, while mp4, mov, m4v, 3gp, m4a, 3g2 and
    // cr3 are dropped.
    std::set<std::string> wanted = asked, found_by_helpers;
    for (const auto& name : asked) add_given_by_row(name, wanted);
    for (const auto& row : helpers) add_given_by_row(row, found_by_helpers);
    for (const auto& name : found_by_helpers)
        if (!wanted.count(name)) selection.dropped.push_back(name);
    return selection;
}

}  // namespace tarnvik::scan
