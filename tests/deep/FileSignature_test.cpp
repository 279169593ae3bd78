// The built-in signature table: its size, order, the generated ZIP rows, the refinements and the
// length fields.
#include "deep/FileSignature.h"

#include <gtest/gtest.h>

#include "deep/DeepScanSession.h"
#include "tests/deep/DeepScanFixtures.h"

namespace tarnvik::scan {
namespace {

using testkit::deep::Bytes;
// The limits below are 64-bit products: 8 * kGiB is 8589934592, which does not fit in 32 bits, so
// both constants start from 1ULL.
constexpr std::uint64_t kMiB = 1ULL << 20;
constexpr std::uint64_t kGiB = 1ULL << 30;

// Pins the row numbers that the other tests use as plain indexes: 0 to 63 are listed by name, 64
// to 73 are the ZIP rows checked further down, and 74 to 83 follow them. The size is asserted
// first because a shorter table would make the indexing below run past its end. Inserting a row in
// the middle shifts the numbers of those behind it, here and in SignatureMatcher_test.cpp.
TEST(BuiltinSignatures, HasTheRowsInTheirOrder) {
    const auto t = builtin_signatures();
    // The 74 of the table, then gzip, bzip2, exe, elf, tiff twice, other ftyp brands, mp3 twice and
    // RTF without its version number.
    ASSERT_EQ(t.size(), 84u);
    // clang-format off
    const char* names[64] = {"jpeg", "jpeg", "png", "pdf", "pdf", "gif", "ole2-doc", "rtf", "chm", "chm",
                             "mobi", "djvu", "ps", "eps", "wpd", "bmp", "webp", "ico", "cur", "psd",
                             "heic", "heif", "avif", "jp2", "exr", "dds", "mp4", "mp4", "mov", "m4v",
                             "avi", "matroska", "flv", "wmv", "mpg", "3gp", "mp3", "wav", "flac", "flac",
                             "ogg", "m4a", "midi", "aiff", "au", "amr", "rar", "rar", "7z", "xz",
                             "zstd", "tar", "cab", "iso", "lz4", "lz4", "lz4", "lz4", "sqlite", "mdb",
                             "accdb", "java-class", "git-pack", "wasm"};
    // clang-format on
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(t[i].name, names[i]) << "row " << i;
    EXPECT_EQ(t[74].name, "gzip");
    EXPECT_EQ(t[75].name, "bzip2");
    // Covers rows 76 to 82. The RTF row, 83, is not compared by name; RowsNameTheirStructureWalks
    // pins it by its walk instead.
    const char* added[] = {"exe", "elf", "tiff", "tiff", "mp4", "mp3", "mp3"};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(t[76 + i].name, added[i]) << "row " << 76 + i;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // The signature matcher does not report an empty header, so a row without header bytes
        // would never be found.
        EXPECT_FALSE(t[i].header.empty()) << i;
        EXPECT_TRUE(t[i].footer_inclusive) << i;
        EXPECT_EQ(t[i].extension.front(), '.') << i;
    }
}

// The expected contents of one row, written out by hand. An empty secondary or footer means that
// the row must have none.
struct RowCase {
    std::size_t row;
    const char* extension;
    Bytes header;
    // Distance from the start of the file to the header. For tar it is 257, so "ustar" seen at
    // image position 10257 points to a file that starts at 10000.
    std::uint64_t header_offset;
    // Counted from the start of the file, not from the end of the header: in heic "ftyp" fills
    // bytes 4 to 7 and the brand starts at 8. In the jpeg rows it is 2, so the 0xFF of the
    // secondary overlaps the last header byte, and only byte 3, 0xE0 or 0xE1, separates rows 0 and
    // 1.
    std::uint64_t secondary_offset;
    Bytes secondary;
    Bytes footer;
    std::uint64_t max_size;
};

TEST(BuiltinSignatures, RowsCarryTheirBytesAndLimits) {
    const auto t = builtin_signatures();
    const Bytes ftyp = {'f', 't', 'y', 'p'};
    // clang-format off
    const RowCase cases[] = {
        {0, ".jpg", {0xFF, 0xD8, 0xFF}, 0, 2, {0xFF, 0xE0}, {0xFF, 0xD9}, 20 * kMiB},
        {1, ".jpg", {0xFF, 0xD8, 0xFF}, 0, 2, {0xFF, 0xE1}, {0xFF, 0xD9}, 20 * kMiB},
        {2, ".png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 0, 0, {}, {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}, 50 * kMiB},
        {4, ".pdf", {'%', 'P', 'D', 'F'}, 0, 4, {'-', '2', '.'}, {'%', '%', 'E', 'O', 'F'}, 50 * kMiB},
        {5, ".gif", {'G', 'I', 'F', '8'}, 0, 0, {}, {0x00, 0x3B}, 10 * kMiB},
        {7, ".rtf", {'{', '\\', 'r', 't', 'f', '1'}, 0, 0, {}, {}, 50 * kMiB},
        {10, ".mobi", {'B', 'O', 'O', 'K', 'M', 'O', 'B', 'I'}, 60, 0, {}, {}, 20 * kMiB},
        {11, ".djvu", {'A', 'T', '&', 'T', 'F', 'O', 'R', 'M'}, 0, 12, {'D', 'J', 'V', 'U'}, {}, 50 * kMiB},
        {12, ".ps", {'%', '!', 'P', 'S', '-', 'A', 'd', 'o', 'b', 'e', '-'}, 0, 0, {}, {'%', '%', 'E', 'O', 'F'}, 50 * kMiB},
        {20, ".heic", ftyp, 4, 8, {'h', 'e', 'i', 'c'}, {}, 50 * kMiB},
        {28, ".mov", ftyp, 4, 8, {'q', 't', ' ', ' '}, {}, 4 * kGiB},
        {33, ".wmv", {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}, 0, 0, {}, {}, 2 * kGiB},
        {36, ".mp3", {'I', 'D', '3'}, 0, 3, {0x03, 0x00, 0x00}, {}, 20 * kMiB},
        {39, ".flac", {'f', 'L', 'a', 'C'}, 0, 4, {0x80, 0x00, 0x00, 0x22}, {}, 64 * kMiB},
        {47, ".rar", {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00}, 0, 0, {}, {}, 4 * kGiB},
        {51, ".tar", {'u', 's', 't', 'a', 'r'}, 257, 0, {}, {}, 4 * kGiB},
        {53, ".iso", {'C', 'D', '0', '0', '1'}, 32769, 0, {}, {}, 8 * kGiB},
        {57, ".lz4", {0x04, 0x22, 0x4D, 0x18}, 0, 5, {0x70}, {}, 32 * kMiB},
        {58, ".sqlite", {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0}, 0, 0, {}, {}, 4 * kGiB},
        {60, ".accdb", {'S', 't', 'a', 'n', 'd', 'a', 'r', 'd', ' ', 'A', 'C', 'E', ' ', 'D', 'B'}, 4, 0, {}, {}, 2 * kGiB},
        {63, ".wasm", {0x00, 'a', 's', 'm'}, 0, 4, {0x01, 0x00, 0x00, 0x00}, {}, 200 * kMiB},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        const FileSignature& s = t[c.row];
        EXPECT_EQ(s.extension, c.extension);
        EXPECT_EQ(s.header, c.header);
        EXPECT_EQ(s.header_offset, c.header_offset);
        EXPECT_EQ(s.secondary_offset, c.secondary_offset);
        EXPECT_EQ(s.secondary, c.secondary);
        EXPECT_EQ(s.footer, c.footer);
        EXPECT_EQ(s.max_size, c.max_size);
        // The RIFF rows cannot join these cases, since their width is 4;
        // OnlyTheRiffRowsHaveALengthField checks them.
        EXPECT_EQ(s.size_field_width, 0);
    }
}

TEST(BuiltinSignatures, ZipRowsComeFromTheTenMethodsInOrder) {
    const auto t = builtin_signatures();
    // The order counts: entry i must be the method of row 64 + i, so 93, at index 5, belongs to
    // row 69. An eleventh method would move gzip and the rows after it.
    const std::uint16_t methods[] = {0, 8, 9, 12, 14, 93, 95, 96, 97, 98};
    for (std::size_t i = 0; i < 10; ++i) {
        const FileSignature& s = t[64 + i];
        SCOPED_TRACE("row " + std::to_string(64 + i));
        EXPECT_EQ(s.name, "zip");
        EXPECT_EQ(s.extension, ".zip");
        EXPECT_EQ(s.header, (Bytes{0x50, 0x4B, 0x03, 0x04}));
        // This is the signature of the end of central directory record, not the last bytes of the
        // archive: the rest of the record and an optional comment follow it.
        EXPECT_EQ(s.footer, (Bytes{0x50, 0x4B, 0x05, 0x06}));
        EXPECT_EQ(s.max_size, 4 * kGiB);
        // Bytes 8 and 9 of a ZIP local file header hold the compression method, stored low byte
        // first. Method 8 is therefore expected as 08 00 and method 93 as 5D 00.
        EXPECT_EQ(s.secondary_offset, 8u);
        EXPECT_EQ(s.secondary,
                  (Bytes{static_cast<std::uint8_t>(methods[i] & 0xFF), static_cast<std::uint8_t>(methods[i] >> 8)}));
    }
}

// The carving engine refines a row by its refinement field alone (CarveAtRow tests that), so
// the table must set it on exactly the JPEG and ZIP rows.
TEST(BuiltinSignatures, OnlyTheJpegAndZipRowsAreRefined) {
    const auto t = builtin_signatures();
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Spells out the two row ranges, with 74 excluded: row 73 is the last ZIP row and row 74,
        // gzip, must already be None. The loop runs over the whole table, so a new row that
        // carries a refinement fails here until its range is added.
        const CarveRefinement expected = i < 2 ? CarveRefinement::Jpeg
                                               : (i >= 64 && i < 74 ? CarveRefinement::Zip : CarveRefinement::None);
        EXPECT_EQ(t[i].refinement, expected) << "row " << i << " (" << t[i].name << ")";
    }
}

// The walk of each row is named by its structure field; weak headers need their structure.
TEST(BuiltinSignatures, RowsNameTheirStructureWalks) {
    const auto t = builtin_signatures();
    using S = StructureKind;
    // clang-format off
    const std::pair<std::size_t, S> walks[] = {
        {2, S::Png},       {3, S::Pdf},      {5, S::Gif},       {6, S::Ole2},     {7, S::Rtf},      {15, S::Bmp},
        {17, S::Icon},     {18, S::Icon},    {19, S::Psd},      {20, S::IsoMedia}, {31, S::Matroska}, {34, S::MpegPs},
        {36, S::Mp3},      {38, S::Flac},    {40, S::Ogg},      {43, S::Aiff},    {48, S::SevenZip}, {49, S::Xz},
        {50, S::Zstd},     {51, S::Tar},     {52, S::Cab},      {53, S::Iso9660}, {54, S::Lz4},     {58, S::Sqlite},
        {64, S::Zip},      {74, S::Gzip},    {75, S::Bzip2},    {46, S::Rar4},    {47, S::Rar5},    {61, S::JavaClass},
        {63, S::Wasm},     {76, S::Pe},      {77, S::Elf},      {78, S::Tiff},    {79, S::Tiff},    {80, S::IsoMediaOtherBrands},
        {81, S::Mp3},      {82, S::Mp3},     {83, S::Rtf}};
    // clang-format on
    for (const auto& [row, kind] : walks) EXPECT_EQ(t[row].structure, kind) << "row " << row;
    // Rows that must name no walk. Among them jpeg (0, 1) and ps (12) have a footer to end at, and
    // the RIFF rows (16, 30, 37) have a length field.
    for (std::size_t row : {0, 1, 8, 12, 16, 30, 37, 59}) EXPECT_EQ(t[row].structure, S::None) << row;
    // Requiring the walk is a separate setting from naming it. Row 83 shows why: its RTF header
    // lacks the version digit that row 7 has, so it matches more stray text and must be backed by
    // its structure.
    for (std::size_t row : {5, 15, 17, 19, 36, 38, 40, 51, 53, 58, 74, 76, 78, 79, 80, 81, 82, 83})
        EXPECT_TRUE(t[row].structure_required) << row;
    // These rows also name a walk in the list above, but must not be made to depend on it.
    for (std::size_t row : {2, 6, 46, 47, 48, 49, 61, 63, 64, 77}) EXPECT_FALSE(t[row].structure_required) << row;
}

TEST(BuiltinSignatures, OnlyTheRiffRowsHaveALengthField) {
    const auto t = builtin_signatures();
    // Row number and size limit of webp, avi and wav. The limit is checked twice below, as
    // size_max and as max_size, so both fields have to change together.
    const std::pair<std::size_t, std::uint64_t> riff[] = {{16, 50 * kMiB}, {30, 4 * kGiB}, {37, 500 * kMiB}};
    for (std::size_t i = 0; i < t.size(); ++i) {
        const FileSignature& s = t[i];
        const auto* r = std::find_if(std::begin(riff), std::end(riff), [i](const auto& p) { return p.first == i; });
        // A row outside the list must leave the whole group of length settings at zero, not just
        // the width, so that no half-filled setting goes unnoticed.
        if (r == std::end(riff)) {
            EXPECT_EQ(s.size_field_width, 0) << i;
            EXPECT_EQ(s.size_field_offset, 0u) << i;
            EXPECT_EQ(s.size_adjust, 0) << i;
            EXPECT_EQ(s.size_min, 0u) << i;
            EXPECT_EQ(s.size_max, 0u) << i;
            continue;
        }
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(s.header, (Bytes{'R', 'I', 'F', 'F'}));
        EXPECT_EQ(s.size_field_offset, 4u);
        EXPECT_EQ(s.size_field_width, 4);
        EXPECT_FALSE(s.size_field_big_endian);
        // The RIFF size counts the bytes after itself, so the 4-byte tag and the 4-byte size are
        // added back: a stored 992 means a file of 1000 bytes.
        EXPECT_EQ(s.size_adjust, 8);
        // Tag, size and form type take 4 + 4 + 4 = 12 bytes, the least a RIFF file can have.
        EXPECT_EQ(s.size_min, 12u);
        EXPECT_EQ(s.size_max, r->second);
        EXPECT_EQ(s.max_size, r->second);
    }
}

// An empty signature list means the built-in table; a non-empty one is used alone.
TEST(BuiltinSignatures, SessionUsesTheTableOnlyWhenNoRowsAreGiven) {
    // The image is zeros apart from one 1000-byte JPEG at 4096, so the number of carved files
    // shows which rows were searched.
    testkit::deep::Bytes image(64 * 1024, 0);
    testkit::deep::plant(image, 4096, testkit::deep::jpeg_bytes(1000));
    const auto png_only = [] {
        DeepScanOptions o;
        // Row 2 is the PNG row. With it alone there is no row that could match the planted JPEG.
        o.signatures = {builtin_signatures()[2]};
        return o;
    };
    for (bool builtin : {true, false}) {
        // Declared before the session so that it is destroyed after it; each round gets a fresh
        // source and session.
        testkit::MemoryBlockSource source(image);
        DeepScanSession session(builtin ? DeepScanOptions{} : png_only());
        session.start(source);
        const auto r = session.result();
        // Checked in both rounds, so that finding nothing with the PNG row means a finished search
        // and not a failed one.
        EXPECT_EQ(r.status, DeepScanStatus::Completed);
        // If the given rows were added to the built-in table instead of replacing it, the second
        // round would find the JPEG too.
        EXPECT_EQ(r.carved.size(), builtin ? 1u : 0u);
    }
}

}  // namespace
}  // namespace tarnvik::scan
