// One file type the deep scan recognises by its leading bytes, and the built-in table of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnvik::scan {

// A way of finding a file's end that only some types need, on top of the generic fields. A row
// names the one it wants, so that editing its bytes never switches it on or off.
enum class CarveRefinement : std::uint8_t {
    None,
    // The footer search starts at the first start-of-scan marker, found by walking the marker
    // segments from the file's third byte, so that the end of an EXIF thumbnail (itself a JPEG
    // inside APP1) is not taken for the end of the photo. A broken walk searches right after
    // the header, as without the refinement.
    Jpeg,
    // The footer is the signature of a ZIP end-of-central-directory record: when the footer is
    // inclusive, the record's remaining 18 bytes and the comment whose length they end with
    // belong to the file too.
    Zip,
};

// A walk over a file's own structure that finds where it ends (see StructureWalk), for the types
// whose end neither a footer nor a length field gives reliably. A row names the one it wants.
enum class StructureKind : std::uint8_t {
    None,
    Bmp,
    Gif,
    Png,
    Psd,
    Icon,  // ICO and CUR: the image directory
    Pdf,
    Ole2,
    Rtf,
    SevenZip,
    Xz,
    Zstd,
    Lz4,
    Tar,
    Cab,
    Flac,
    Mp3,
    Ogg,
    IsoMedia,  // MP4, MOV, 3GP, M4A, HEIC...: the top-level boxes, and the type by the major brand
    Matroska,
    MpegPs,
    Aiff,
    Sqlite,
    Iso9660,
    Zip,  // the length stays the footer's; the entries name the type (docx, odt, jar...)
    Gzip,
    Bzip2,
    Rar4,
    Rar5,
    Pe,  // Windows executables and libraries
    Elf,
    JavaClass,
    Wasm,
    Tiff,                 // TIFF, and the camera raw formats built on it by their maker's marks
    IsoMediaOtherBrands,  // as IsoMedia, for the known brands that no row of their own names
};

// A row of the signature table. Byte sequences are exact (no wildcards or masks). The carving
// engine interprets every field; see carve_at.
struct FileSignature {
    std::string name;                     // reported as the carved file's type; rows may share it
    std::string extension;                // with its leading dot
    std::vector<std::uint8_t> header;     // searched for in the raw data
    std::vector<std::uint8_t> footer;     // end marker; empty when the type has none
    std::uint64_t max_size = 0;           // upper bound of the carved length
    bool footer_inclusive = false;        // the footer bytes count towards the length
    std::uint64_t header_offset = 0;      // where header stands, counted from the file's first byte
    std::uint64_t secondary_offset = 0;   // where secondary must stand, from the file's first byte
    std::vector<std::uint8_t> secondary;  // empty: no secondary check
    std::uint64_t size_field_offset = 0;  // embedded length field, from the file's first byte
    std::uint8_t size_field_width = 0;    // 1..8: the field is used; 0 or above 8: there is none
    bool size_field_big_endian = false;
    std::int64_t size_adjust = 0;  // added to the field's value to give the file length
    std::uint64_t size_min = 0;    // smallest length accepted from the field
    std::uint64_t size_max = 0;    // largest length accepted from the field; 0: max_size
    CarveRefinement refinement = CarveRefinement::None;
    StructureKind structure = StructureKind::None;
    // The header alone is weak evidence (short, or bytes that text and metadata hold): a
    // candidate whose bytes after it fail the walk's first checks is not carved.
    bool structure_required = false;
};

// The built-in rows, in their fixed order (row indices are positions in this vector): the 74 of
// the original table, then the rows added after them.
std::vector<FileSignature> builtin_signatures();

// The type names of the built-in rows, each once, in table order.
std::vector<std::string> builtin_type_names();

}  // namespace tarnvik::scan
