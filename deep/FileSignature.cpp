// The built-in signature table. Row order is behaviour: rows sharing a header are tried in
// table order, and the first that passes its checks claims the file start.
#include "deep/FileSignature.h"

#include <algorithm>
#include <initializer_list>

namespace tarnvik::scan {
namespace {

// The ULL suffixes keep the products in 64 bits. The row limits need that: 4 * kGiB is 4294967296,
// one more than 32 bits can hold.
constexpr std::uint64_t kMiB = 1024ULL * 1024ULL;
constexpr std::uint64_t kGiB = 1024ULL * kMiB;

using Bytes = std::vector<std::uint8_t>;

// Stops at the terminating zero, so a pattern that contains a zero byte can't come from here. Such
// rows use a brace list, and the SQLite header has its zero appended by hand.
Bytes text(const char* s) {
    Bytes b;
    for (; *s; ++s) b.push_back(static_cast<std::uint8_t>(*s));
    return b;
}

// A row without a length field; every built-in footer is inclusive.
FileSignature row(const char* name, const char* extension, Bytes header, std::uint64_t header_offset,
                  std::uint64_t secondary_offset, Bytes secondary, Bytes footer, std::uint64_t max_size) {
    // Fields not set here keep the defaults of FileSignature: size_field_width 0 (no length
    // field), no refinement and no walk. The wrappers below switch those on.
    FileSignature s;
    s.name = name;
    s.extension = extension;
    // The byte vectors are taken by value, so moving from them leaves the caller's shared ftyp and
    // none intact for the rows that follow.
    s.header = std::move(header);
    s.footer = std::move(footer);
    s.max_size = max_size;
    // The ZIP rows depend on this. Their refinement adds the end record's remaining 18 bytes and
    // its comment when the footer is inclusive, so 4 + 18 gives the 22-byte record.
    s.footer_inclusive = true;
    s.header_offset = header_offset;
    s.secondary_offset = secondary_offset;
    s.secondary = std::move(secondary);
    return s;
}

// RIFF rows read the chunk size at offset 4 (little-endian, 4 bytes); the file is 8 bytes longer.
FileSignature riff_row(const char* name, const char* extension, const char* form, std::uint64_t max_size) {
    // The form name stands at offset 8, behind "RIFF" and the 4-byte size. WebP, AVI and WAV share
    // the header and are told apart by this secondary check alone.
    FileSignature s = row(name, extension, text("RIFF"), 0, 8, text(form), {}, max_size);
    s.size_field_offset = 4;
    s.size_field_width = 4;
    s.size_field_big_endian = false;
    // The stored size leaves out the tag and the size field itself: bytes 24 08 00 00 read as 2084
    // and give a file of 2092 bytes.
    s.size_adjust = 8;
    // The smallest file holds the tag, the size and the form name, 4 + 4 + 4 bytes. A field of 3
    // gives 11 and is refused.
    s.size_min = 12;
    // For the 4 GiB AVI row this limit cuts in near the top of the field: 4294967288 gives exactly
    // 4 GiB, and larger values are refused.
    s.size_max = max_size;
    return s;
}

// Takes a row and returns it changed, so it nests with walked() in either order; the two set
// different fields.
FileSignature refined(FileSignature s, CarveRefinement refinement) {
    s.refinement = refinement;
    return s;
}

// A row whose end its structure gives; with kWeak, a candidate that is not that structure is
// dropped (see FileSignature::structure_required).
enum Evidence : bool { kHeader = false, kWeak = true };
// The row keeps its footer and max_size beside the walk. Because Evidence is an enum, a bare true
// does not convert to it, and a row has to spell out kWeak.
FileSignature walked(FileSignature s, StructureKind structure, Evidence evidence = kHeader) {
    s.structure = structure;
    s.structure_required = evidence == kWeak;
    return s;
}

}  // namespace

// Builds a new vector on each call, so a caller may move rows out of its copy. The position of a
// row is its identity for HeaderHit::row and decides who is tried first, so inserting or
// reordering rows shifts the numbers noted at the row ends.
std::vector<FileSignature> builtin_signatures() {
    using S = StructureKind;
    // As a secondary pattern this means no check, and the offset of 0 written before it then has
    // no meaning. As a footer it means the type has no end marker.
    const Bytes none;
    const Bytes ftyp = text("ftyp");
    std::vector<FileSignature> t;
    // The number of rows, 0 to 83. It saves reallocations and sets no limit, but should follow the
    // table when rows are added.
    t.reserve(84);
    // The rows are aligned by hand so that their numbers and fields read as a table.
    // clang-format off
    for (std::uint8_t app : {0xE0, 0xE1})                                                                     // 0-1
        t.push_back(refined(row("jpeg", ".jpg", {0xFF, 0xD8, 0xFF}, 0, 2, {0xFF, app}, {0xFF, 0xD9}, 20 * kMiB),
                            CarveRefinement::Jpeg));
    t.push_back(walked(row("png", ".png", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, 0, 0, none,
                           {0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}, 50 * kMiB),
                       S::Png));  // 2
    // Patterns are exact, so each accepted major version takes a row of its own: "%PDF-1.7"
    // matches this one, "%PDF-2.0" the next.
    t.push_back(walked(row("pdf", ".pdf", text("%PDF"), 0, 4, text("-1."), text("%%EOF"), 50 * kMiB), S::Pdf));  // 3
    t.push_back(walked(row("pdf", ".pdf", text("%PDF"), 0, 4, text("-2."), text("%%EOF"), 50 * kMiB), S::Pdf));  // 4
    // "GIF8" is what GIF87a and GIF89a have in common. The two footer bytes can easily turn up
    // inside compressed image data, so the end is better taken from the block structure.
    t.push_back(walked(row("gif", ".gif", text("GIF8"), 0, 0, none, {0x00, 0x3B}, 10 * kMiB), S::Gif, kWeak));  // 5
    // This header opens every compound file, whatever program wrote it. The name here is the
    // general one; the walk replaces it with doc, xls, ppt or msg when the directory tells.
    t.push_back(walked(row("ole2-doc", ".doc", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, 0, 0, none, none,
                           100 * kMiB),
                       S::Ole2));  // 6
    // Can't compete with the last row of the table: after "{\rtf" this one needs the digit 1 and
    // that one a backslash.
    t.push_back(walked(row("rtf", ".rtf", text("{\\rtf1"), 0, 0, none, none, 50 * kMiB), S::Rtf));  // 7
    // With no footer, length field or walk, max_size is the row's sole statement about the file's
    // length. The same holds for the other plain rows that pass none as footer.
    t.push_back(row("chm", ".chm", text("ITSF"), 0, 4, {0x02, 0x00, 0x00, 0x00}, none, 16 * kMiB));          // 8
    t.push_back(row("chm", ".chm", text("ITSF"), 0, 4, {0x03, 0x00, 0x00, 0x00}, none, 16 * kMiB));          // 9
    // The header stands 60 bytes into the file, so "BOOKMOBI" found at position 1060 points to a
    // file that starts at 1000.
    t.push_back(row("mobi", ".mobi", text("BOOKMOBI"), 60, 0, none, none, 20 * kMiB));                        // 10
    // The 8 header bytes are followed by a 4-byte chunk size, which puts the form name at offset
    // 12.
    t.push_back(row("djvu", ".djvu", text("AT&TFORM"), 0, 12, text("DJVU"), none, 50 * kMiB));                // 11
    t.push_back(row("ps", ".ps", text("%!PS-Adobe-"), 0, 0, none, text("%%EOF"), 50 * kMiB));                 // 12
    t.push_back(row("eps", ".eps", {0xC5, 0xD0, 0xD3, 0xC6}, 0, 6, {0x00, 0x00}, none, 16 * kMiB));          // 13
    t.push_back(row("wpd", ".wpd", {0xFF, 0x57, 0x50, 0x43}, 0, 6, {0x00, 0x00, 0x01}, none, 16 * kMiB));    // 14
    // Two letters turn up in all kinds of data, so the four zero bytes at offset 6 and the walk's
    // first checks both have to agree.
    t.push_back(walked(row("bmp", ".bmp", text("BM"), 0, 6, {0x00, 0x00, 0x00, 0x00}, none, 16 * kMiB),
                       S::Bmp, kWeak));  // 15
    t.push_back(riff_row("webp", ".webp", "WEBP", 50 * kMiB));                                               // 16
    // The two bytes at offset 4 are the image count, low byte first, so the row matches a
    // directory of one image.
    t.push_back(walked(row("ico", ".ico", {0x00, 0x00, 0x01, 0x00}, 0, 4, {0x01, 0x00}, none, 2 * kMiB),
                       S::Icon, kWeak));  // 17
    t.push_back(walked(row("cur", ".cur", {0x00, 0x00, 0x02, 0x00}, 0, 4, {0x01, 0x00}, none, 2 * kMiB),
                       S::Icon, kWeak));  // 18
    t.push_back(walked(row("psd", ".psd", text("8BPS"), 0, 0, none, none, 64 * kMiB), S::Psd, kWeak));  // 19
    // An ISO media file opens with a 4-byte box size, then "ftyp", then the major brand at offset
    // 8. The rows with this header differ by brand; the one near the end of the table checks none
    // and takes what these leave.
    t.push_back(walked(row("heic", ".heic", ftyp, 4, 8, text("heic"), none, 50 * kMiB), S::IsoMedia, kWeak));  // 20
    t.push_back(walked(row("heif", ".heif", ftyp, 4, 8, text("mif1"), none, 50 * kMiB), S::IsoMedia, kWeak));  // 21
    t.push_back(walked(row("avif", ".avif", ftyp, 4, 8, text("avif"), none, 50 * kMiB), S::IsoMedia, kWeak));  // 22
    t.push_back(row("jp2", ".jp2", {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}, 0, 0,
                    none, none, 200 * kMiB));                                                                 // 23
    t.push_back(row("exr", ".exr", {0x76, 0x2F, 0x31, 0x01}, 0, 0, none, none, 64 * kMiB));                  // 24
    t.push_back(row("dds", ".dds", text("DDS "), 0, 4, {0x7C, 0x00, 0x00, 0x00}, none, 32 * kMiB));          // 25
    t.push_back(walked(row("mp4", ".mp4", ftyp, 4, 8, text("isom"), none, 4 * kGiB), S::IsoMedia, kWeak));  // 26
    t.push_back(walked(row("mp4", ".mp4", ftyp, 4, 8, text("mp42"), none, 4 * kGiB), S::IsoMedia, kWeak));  // 27
    // Brands are four characters, so the two spaces belong to the pattern.
    t.push_back(walked(row("mov", ".mov", ftyp, 4, 8, text("qt  "), none, 4 * kGiB), S::IsoMedia, kWeak));  // 28
    t.push_back(walked(row("m4v", ".m4v", ftyp, 4, 8, text("M4V "), none, 4 * kGiB), S::IsoMedia, kWeak));  // 29
    t.push_back(riff_row("avi", ".avi", "AVI ", 4 * kGiB));                                                  // 30
    // WebM files have the same header; it is the walk that names them webm.
    t.push_back(walked(row("matroska", ".mkv", {0x1A, 0x45, 0xDF, 0xA3}, 0, 0, none, none, 64 * kMiB),
                       S::Matroska));  // 31
    t.push_back(row("flv", ".flv", text("FLV"), 0, 5, {0x00, 0x00, 0x00, 0x09}, none, 256 * kMiB));          // 32
    t.push_back(row("wmv", ".wmv",
                    {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C},
                    0, 0, none, none, 2 * kGiB));                                                             // 33
    t.push_back(walked(row("mpg", ".mpg", {0x00, 0x00, 0x01, 0xBA}, 0, 0, none, none, 64 * kMiB), S::MpegPs));  // 34
    t.push_back(walked(row("3gp", ".3gp", ftyp, 4, 8, text("3gp4"), none, 2 * kGiB), S::IsoMedia, kWeak));  // 35
    // Checks one byte more than the later ID3 rows: the two version bytes and also a zero flags
    // byte.
    t.push_back(walked(row("mp3", ".mp3", text("ID3"), 0, 3, {0x03, 0x00, 0x00}, none, 20 * kMiB),
                       S::Mp3, kWeak));  // 36
    t.push_back(riff_row("wav", ".wav", "WAVE", 500 * kMiB));                                                // 37
    // The first metadata block is STREAMINFO, whose length is 0x22, or 34 bytes. The next row is
    // for files in which that block is also the last, marked by the top bit of its first byte
    // (0x80).
    t.push_back(walked(row("flac", ".flac", text("fLaC"), 0, 4, {0x00, 0x00, 0x00, 0x22}, none, 64 * kMiB),
                       S::Flac, kWeak));  // 38
    t.push_back(walked(row("flac", ".flac", text("fLaC"), 0, 4, {0x80, 0x00, 0x00, 0x22}, none, 64 * kMiB),
                       S::Flac, kWeak));  // 39
    // Each Ogg page begins with "OggS", so the header recurs throughout a file and does not by
    // itself show where one starts.
    t.push_back(walked(row("ogg", ".ogg", text("OggS"), 0, 4, {0x00}, none, 64 * kMiB), S::Ogg, kWeak));  // 40
    t.push_back(walked(row("m4a", ".m4a", ftyp, 4, 8, text("M4A "), none, 200 * kMiB), S::IsoMedia, kWeak));  // 41
    t.push_back(row("midi", ".mid", text("MThd"), 0, 4, {0x00, 0x00, 0x00, 0x06}, none, 2 * kMiB));          // 42
    t.push_back(walked(row("aiff", ".aiff", text("FORM"), 0, 8, text("AIFF"), none, 500 * kMiB),
                       S::Aiff, kWeak));  // 43
    // The two zero bytes are the upper half of a big-endian data offset, which limits it to values
    // below 65536.
    t.push_back(row("au", ".au", text(".snd"), 0, 4, {0x00, 0x00}, none, 32 * kMiB));                         // 44
    t.push_back(row("amr", ".amr", text("#!AMR"), 0, 0, none, none, 50 * kMiB));                              // 45
    // RAR 4 and RAR 5 part at the seventh byte, 00 here and 01 in the next row, so no position
    // matches both.
    t.push_back(walked(row("rar", ".rar", {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00}, 0, 0, none, none, 4 * kGiB),
                       S::Rar4));  // 46
    t.push_back(walked(row("rar", ".rar", {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00}, 0, 0, none, none,
                           4 * kGiB),
                       S::Rar5));  // 47
    t.push_back(walked(row("7z", ".7z", {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, 0, 0, none, none, 4 * kGiB),
                       S::SevenZip));  // 48
    t.push_back(walked(row("xz", ".xz", {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00}, 0, 0, none, none, 2 * kGiB),
                       S::Xz));  // 49
    t.push_back(walked(row("zstd", ".zst", {0x28, 0xB5, 0x2F, 0xFD}, 0, 0, none, none, 16 * kMiB), S::Zstd));  // 50
    // The mark sits at offset 257 of a member's header block and recurs with each member, so a hit
    // may lie in the middle of an archive.
    t.push_back(walked(row("tar", ".tar", text("ustar"), 257, 0, none, none, 4 * kGiB), S::Tar, kWeak));  // 51
    t.push_back(walked(row("cab", ".cab", text("MSCF"), 0, 0, none, none, 64 * kMiB), S::Cab, kWeak));  // 52
    // The volume descriptors begin after 16 sectors of 2048 bytes, at 32768, and the identifier
    // follows a one-byte type, hence 32769.
    t.push_back(walked(row("iso", ".iso", text("CD001"), 32769, 0, none, none, 8 * kGiB), S::Iso9660, kWeak));  // 53
    // The byte at offset 5 holds the maximum block size. These four values are the ones the frame
    // format defines, from 64 KiB to 4 MiB.
    for (std::uint8_t descriptor : {0x40, 0x50, 0x60, 0x70})                                                  // 54-57
        t.push_back(walked(row("lz4", ".lz4", {0x04, 0x22, 0x4D, 0x18}, 0, 5, {descriptor}, none, 32 * kMiB), S::Lz4));
    // The header is 16 bytes: 15 characters and a zero, which text() would drop.
    Bytes sqlite = text("SQLite format 3");
    sqlite.push_back(0x00);
    t.push_back(walked(row("sqlite", ".sqlite", sqlite, 0, 0, none, none, 4 * kGiB), S::Sqlite, kWeak));  // 58
    t.push_back(row("mdb", ".mdb", text("Standard Jet DB"), 4, 0, none, none, 2 * kGiB));                     // 59
    t.push_back(row("accdb", ".accdb", text("Standard ACE DB"), 4, 0, none, none, 2 * kGiB));                 // 60
    t.push_back(walked(row("java-class", ".class", {0xCA, 0xFE, 0xBA, 0xBE}, 0, 0, none, none, 2 * kMiB),
                       S::JavaClass));  // 61
    t.push_back(row("git-pack", ".pack", text("PACK"), 0, 4, {0x00, 0x00, 0x00, 0x02}, none, 2 * kGiB));     // 62
    t.push_back(walked(row("wasm", ".wasm", {0x00, 0x61, 0x73, 0x6D}, 0, 4, {0x01, 0x00, 0x00, 0x00}, none,
                           200 * kMiB),
                       S::Wasm));  // 63
    // Rows 64 to 73: one per ZIP compression method, checked at the method field of the first
    // local file header. Any other method is not recognised.
    for (std::uint16_t method : {0, 8, 9, 12, 14, 93, 95, 96, 97, 98})
        t.push_back(walked(refined(row("zip", ".zip", {0x50, 0x4B, 0x03, 0x04}, 0, 8,
                                       {static_cast<std::uint8_t>(method & 0xFF), static_cast<std::uint8_t>(method >> 8)},
                                       {0x50, 0x4B, 0x05, 0x06}, 4 * kGiB),
                                   CarveRefinement::Zip),
                           S::Zip));
    // Rows after the 74, each ended by its walk.
    t.push_back(walked(row("gzip", ".gz", {0x1F, 0x8B, 0x08}, 0, 0, none, none, 4 * kGiB), S::Gzip, kWeak));  // 74
    // The byte at offset 3 is the compression level, a digit that varies. As patterns have no
    // wildcards, the header stops before it and the secondary check resumes at offset 4 with the
    // mark of the first block.
    t.push_back(walked(row("bzip2", ".bz2", text("BZh"), 0, 4, {0x31, 0x41, 0x59, 0x26, 0x53, 0x59}, none, 4 * kGiB),
                       S::Bzip2, kWeak));  // 75
    // Programs: a DOS header whose PE header checks out, and ELF binaries.
    t.push_back(walked(row("exe", ".exe", text("MZ"), 0, 0, none, none, 1 * kGiB), S::Pe, kWeak));  // 76
    // Written as a list because in the string "\x7FELF" the E would be read as another hex digit.
    t.push_back(walked(row("elf", ".elf", {0x7F, 'E', 'L', 'F'}, 0, 0, none, none, 1 * kGiB), S::Elf));  // 77
    // TIFF in both byte orders; camera raw files (DNG, CR2, NEF, ARW, PEF) are named by the walk.
    for (const Bytes& order : {Bytes{'I', 'I', 0x2A, 0x00}, Bytes{'M', 'M', 0x00, 0x2A}})  // 78-79
        t.push_back(walked(row("tiff", ".tif", order, 0, 0, none, none, 200 * kMiB), S::Tiff, kWeak));
    // ISO base media files of the other known brands (mp41, iso2, avc1, dash, M4B, 3g2, heix,
    // avis, crx...), named by them; the rows above have their turn first.
    t.push_back(walked(row("mp4", ".mp4", ftyp, 4, 0, none, none, 4 * kGiB), S::IsoMediaOtherBrands, kWeak));  // 80
    // MP3 with the ID3v2.4 tag that ffmpeg and most taggers write today, and the v2.2 of old ones.
    for (std::uint8_t version : {0x04, 0x02})  // 81-82
        t.push_back(walked(row("mp3", ".mp3", text("ID3"), 0, 3, {version, 0x00}, none, 20 * kMiB), S::Mp3, kWeak));
    // RTF from writers that leave out the version number after \rtf (enscript and other
    // converters write "{\rtf\ansi"); text, so its braces must balance.
    t.push_back(walked(row("rtf", ".rtf", text("{\\rtf\\"), 0, 0, none, none, 50 * kMiB), S::Rtf, kWeak));  // 83
    // clang-format on
    return t;
}

// The linear search keeps the order of first appearance, which a sorted set would lose. The two
// pdf rows, for example, yield one name.
std::vector<std::string> builtin_type_names() {
    std::vector<std::string> names;
    for (const auto& s : builtin_signatures())
        if (std::find(names.begin(), names.end(), s.name) == names.end()) names.push_back(s.name);
    return names;
}

}  // namespace tarnvik::scan
