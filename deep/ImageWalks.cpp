/*
 * Finds where an image ends by following the format's own lengths and offsets through a
 * StructureReader, starting at offset 0. A walk hands the position after the last byte to
 * ended_at; a header that contradicts the format usually gives not_this_format, and data that stop
 * or break off further in give unfinished. BMP, GIF, PNG and PSD are followed front to back, while
 * icons and TIFF point to scattered parts, so there the end is the furthest byte referred to. TIFF
 * needs state across directories, which TiffWalk keeps: the end so far, the directories visited
 * and the marks that name a camera raw format.
 */
#include "deep/ImageWalks.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "deep/Checksums.h"

namespace tarnvik::scan {
namespace {

// walk_icon compares this to recognise an embedded PNG; walk_png starts behind these eight bytes
// without comparing them.
const std::vector<std::uint8_t> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

bool is_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// CRC-32 of n bytes at `at`, over the reader's pieces where they lie.
std::optional<std::uint32_t> crc_of(StructureReader& in, std::uint64_t at, std::uint64_t n) {
    std::uint32_t crc = 0;
    // The running value is carried from piece to piece, so where the reader cuts its pieces does
    // not change the result.
    if (!in.read_in_place(at, n, [&crc](std::span<const std::uint8_t> piece) {
            crc = crc32_update(crc, piece.data(), piece.size());
        }))
        return std::nullopt;
    return crc;
}

// Skips GIF data sub-blocks from `p` to the terminator; the position after it.
std::optional<std::uint64_t> skip_sub_blocks(StructureReader& in, std::uint64_t p) {
    while (true) {
        const auto size = in.u8(p);
        if (!size) return std::nullopt;
        // The size byte itself counts too: with 02 AA BB 00 at 20, p goes to 23, then the
        // terminator takes it to 24, which is returned.
        p += 1 + *size;
        if (*size == 0) return p;
    }
}

}  // namespace

StructureOutcome walk_bmp(StructureReader& in) {
    const auto file_size = in.u32le(2);
    const auto pixels = in.u32le(10);
    const auto dib = in.u32le(14);
    if (!file_size || !pixels || !dib) return unfinished();
    std::int64_t width = 0, height = 0;
    std::uint16_t planes = 0, bpp = 0;
    std::uint32_t compression = 0, image_size = 0;
    if (*dib == 12) {
        // Fields that cannot be read fall back to values the checks below refuse, such as width 0
        // or, in the longer headers, compression 0xFFFFFFFF. A header cut off here therefore ends
        // as not_this_format.
        width = in.u16le(18).value_or(0);
        height = in.u16le(20).value_or(0);
        planes = in.u16le(22).value_or(0);
        bpp = in.u16le(24).value_or(0);
    } else if (*dib == 40 || *dib == 52 || *dib == 56 || *dib == 64 || *dib == 108 || *dib == 124) {
        width = static_cast<std::int32_t>(in.u32le(18).value_or(0));
        // The height is signed: a negative one means the rows are stored top-down. Only its
        // magnitude matters for the size.
        height = static_cast<std::int32_t>(in.u32le(22).value_or(0));
        planes = in.u16le(26).value_or(0);
        bpp = in.u16le(28).value_or(0);
        compression = in.u32le(30).value_or(0xFFFFFFFF);
        image_size = in.u32le(34).value_or(0);
    } else {
        return not_this_format();
    }
    const bool bpp_ok = bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
    // The pixels cannot start inside the headers, which take 14 bytes for the file header plus the
    // DIB header.
    if (planes != 1 || !bpp_ok || width <= 0 || height == 0 || compression > 6 || *pixels < 14 + *dib)
        return not_this_format();
    // Uncompressed rows are padded to 4 bytes; compressed ones say how many bytes they take.
    const bool packed = compression == 0 || compression == 3 || compression == 6;
    // Held in 64 bits, so negating the lowest 32-bit height does not overflow.
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    // Rounds the row's bits up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 +
    // 31) / 32 = 8 words, so 32 bytes.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
    // The largest width and height at 32 bits per pixel still give a product just under 2^64, so
    // the limit below sees the true size.
    const std::uint64_t data = packed ? stride * rows : image_size;
    if (data == 0 || data > (1ULL << 32)) return not_this_format();
    const std::uint64_t needed = *pixels + data;
    // Writers that leave the size field 0 still give the exact end of an uncompressed image.
    if (*file_size == 0 && packed) return ended_at(in, needed);
    // A stated size may exceed what the pixels need, as other data can follow them, but it may not
    // fall short.
    if (*file_size < needed) return not_this_format();
    return ended_at(in, *file_size);
}

StructureOutcome walk_gif(StructureReader& in) {
    if (!in.matches(0, {'G', 'I', 'F', '8', '7', 'a'}) && !in.matches(0, {'G', 'I', 'F', '8', '9', 'a'}))
        return not_this_format();
    const auto packed = in.u8(10);
    if (!packed) return unfinished();
    // The signature takes 6 bytes and the screen descriptor 7; a global colour table, if flagged,
    // follows directly.
    std::uint64_t p = 13;
    // The low three bits give the number of 3-byte colours as a power of two: for flags 0xF7, 3 <<
    // 8 = 768 bytes, so p becomes 781.
    if (*packed & 0x80) p += 3ULL << ((*packed & 7) + 1);
    // Every step moves on by at least one byte inside the window, so the walk is bounded by it.
    for (bool first = true;; first = false) {
        const auto block = in.u8(p);
        if (!block) return unfinished();
        // Text that happens to say "GIF89a" has no image or extension block after its screen.
        if (first && *block != 0x21 && *block != 0x2C) return not_this_format();
        if (*block == 0x3B) return ended_at(in, p + 1);
        if (*block == 0x21) {  // extension: label, then sub-blocks
            const auto next = skip_sub_blocks(in, p + 2);
            if (!next) return unfinished();
            p = *next;
        } else if (*block == 0x2C) {  // image descriptor, local colour table, LZW code size, data
            // The flags are the last byte of the ten-byte descriptor, so the local colour table or
            // the code size follows at p + 10.
            const auto local = in.u8(p + 9);
            if (!local) return unfinished();
            p += 10;
            if (*local & 0x80) p += 3ULL << ((*local & 7) + 1);
            const auto code_size = in.u8(p);
            // GIF's LZW codes never grow beyond 12 bits, so a larger starting size means damaged
            // data.
            if (!code_size || *code_size > 12) return unfinished();
            const auto next = skip_sub_blocks(in, p + 1);
            if (!next) return unfinished();
            p = *next;
        } else {
            return unfinished();
        }
    }
}

StructureOutcome walk_png(StructureReader& in) {
    std::uint64_t p = 8;
    for (bool first = true;; first = false) {
        const auto length = in.u32be(p);
        std::uint8_t type[4];
        if (!length || !in.read(p + 4, 4, type)) return unfinished();
        const bool named = is_letter(type[0]) && is_letter(type[1]) && is_letter(type[2]) && is_letter(type[3]);
        const bool ihdr = type[0] == 'I' && type[1] == 'H' && type[2] == 'D' && type[3] == 'R';
        // A PNG has to open with a 13-byte IHDR; anything else means the signature stood there by
        // chance.
        if (first && (!ihdr || *length != 13)) return not_this_format();
        if (!named || *length > 0x7FFFFFFFU) return unfinished();
        const auto stored = in.u32be(p + 8 + *length);
        // The CRC covers the type and the data but not the length field, hence the start at p + 4
        // and the 4 extra bytes.
        const auto crc = crc_of(in, p + 4, 4ULL + *length);
        if (!stored || !crc) return unfinished();
        // A wrong CRC in the first chunk speaks against a PNG; in a later one, after IHDR has
        // checked out, it means a damaged or cut-off file.
        if (*stored != *crc) return first ? not_this_format() : unfinished();
        // Length, type and CRC take 4 bytes each around the data: IHDR at 8 with 13 bytes of data
        // puts the next chunk at 33.
        p += 12ULL + *length;
        if (type[0] == 'I' && type[1] == 'E' && type[2] == 'N' && type[3] == 'D') return ended_at(in, p);
    }
}

StructureOutcome walk_psd(StructureReader& in) {
    const auto version = in.u16be(4);
    const auto channels = in.u16be(12);
    const auto height = in.u32be(14);
    const auto width = in.u32be(18);
    const auto depth = in.u16be(22);
    const auto mode = in.u16be(24);
    if (!version || !channels || !height || !width || !depth || !mode) return unfinished();
    const bool big = *version == 2;  // PSB: larger limits, 8-byte layer section length and row counts of 4 bytes
    if ((*version != 1 && !big) || *channels == 0 || *channels > 56 || *height == 0 || *width == 0 ||
        (*depth != 1 && *depth != 8 && *depth != 16 && *depth != 32) || *mode > 9 || !in.matches(6, {0, 0, 0, 0, 0, 0}))
        return not_this_format();
    std::uint64_t p = 26;
    for (int section = 0; section < 3; ++section) {  // colour mode data, image resources, layers and masks
        std::optional<std::uint64_t> length;
        if (section == 2 && big) length = in.u64be(p);
        else if (const auto l = in.u32be(p)) length = *l;
        // A section longer than the whole window cannot be followed, and refusing it keeps p from
        // wrapping on a huge 64-bit length.
        if (!length || *length > in.size()) return unfinished();
        p += (section == 2 && big ? 8 : 4) + *length;
    }
    const auto compression = in.u16be(p);
    if (!compression) return unfinished();
    p += 2;
    // Channels are stored one after another, each with its own rows: 3 channels of 100 lines make
    // 300 rows.
    const std::uint64_t rows = static_cast<std::uint64_t>(*channels) * *height;
    if (*compression == 0) {
        // Rows are rounded up to whole bytes: 10 pixels of depth 1 take (10 + 7) / 8 = 2 bytes.
        const std::uint64_t row_bytes = (static_cast<std::uint64_t>(*width) * *depth + 7) / 8;
        return ended_at(in, p + rows * row_bytes);
    }
    if (*compression != 1) return unfinished();  // ZIP-compressed data does not say its size
    // RLE: a table of every row's byte count, then the rows.
    const std::uint64_t entry = big ? 4 : 2;
    // The min keeps the subtraction from wrapping when p lies beyond the window. The check also
    // bounds the loop below by the window's size before any of the table is read.
    if (rows * entry > in.size() - std::min(in.size(), p)) return unfinished();
    std::uint64_t data = 0;
    std::vector<std::uint8_t> table;
    // The table is read in parts, so at most 8192 entries of 4 bytes, 32 KiB, are held at once.
    constexpr std::uint64_t kRowsPerRead = 8192;
    for (std::uint64_t r = 0; r < rows; r += kRowsPerRead) {
        const std::uint64_t n = std::min(kRowsPerRead, rows - r);
        if (!in.bytes(p + r * entry, n * entry, table)) return unfinished();
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t count = 0;
            // Puts the big-endian count together: bytes 01 2C give 300.
            for (std::uint64_t k = 0; k < entry; ++k)
                count = (count << 8) | table[static_cast<std::size_t>(i * entry + k)];
            data += count;
        }
    }
    return ended_at(in, p + rows * entry + data);
}

StructureOutcome walk_icon(StructureReader& in) {
    const auto count = in.u16le(4);
    if (!count) return unfinished();
    if (*count == 0) return not_this_format();
    // Six bytes of header, then 16 per entry: two images make the directory end at 38, and no
    // image may start before that.
    const std::uint64_t directory_end = 6 + 16ULL * *count;
    std::uint64_t end = 0;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::uint64_t e = 6 + 16 * i;
        const auto reserved = in.u8(e + 3);
        const auto size = in.u32le(e + 8);
        const auto offset = in.u32le(e + 12);
        if (!reserved || !size || !offset) return unfinished();
        // 40 bytes is the length of a BITMAPINFOHEADER, the least a bitmap image can take.
        if (*reserved != 0 || *size < 40 || *offset < directory_end) return not_this_format();
        // The image's first 8 bytes must be inside the window, or the signature test below could
        // not tell a foreign image from one cut off.
        if (*offset + 8ULL > in.size()) return unfinished();
        // Each image is a PNG or a bitmap without its file header (BITMAPINFOHEADER first).
        if (!in.matches(*offset, kPngSignature) && in.u32le(*offset) != 40U) return not_this_format();
        // Images need not lie in directory order, so the furthest end counts, not the last
        // entry's.
        end = std::max(end, static_cast<std::uint64_t>(*offset) + *size);
    }
    return ended_at(in, end);
}

namespace {

// Bytes per value of each TIFF field type (1 BYTE to 13 IFD, 16 to 18 the BigTIFF ones).
std::uint64_t tiff_type_size(std::uint16_t type) {
    // A 0 marks a type number without a known size; directory() refuses a directory that uses one.
    static constexpr std::uint8_t kSizes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    return type < 19 ? kSizes[type] : 0;
}

// A TIFF file's image file directories and what they point to, in the file's byte order.
class TiffWalk {
public:
    TiffWalk(StructureReader& in, bool big_endian) : in_(in), big_(big_endian) {}

    // Both readers widen to 64 bits, so offsets added to their results do not wrap at 32.
    std::optional<std::uint64_t> u16(std::uint64_t at) { return in_.uint(at, 2, big_); }
    std::optional<std::uint64_t> u32(std::uint64_t at) { return in_.uint(at, 4, big_); }

    // Walks the directory at `at` and the chain after it; false on anything inconsistent.
    bool directory_chain(std::uint64_t at, unsigned depth) {
        while (at != 0) {
            // Keeps hostile or damaged links from running on: 256 directories for the whole file,
            // sub-directories at most 4 levels deep, and no offset visited twice, which breaks
            // cycles. Following the chain does not add depth; only sub-directories do.
            if (++directories_ > 256 || depth > 4 || !seen_.insert(at).second) return false;
            if (!directory(at, depth)) return false;
            // directory() has just read this same count and accepted it, so it can be used without
            // a test.
            const auto count = u16(at);
            // The link to the next directory stands behind the 2-byte count and the 12-byte
            // entries: with 3 entries, at + 38. A link of 0 ends the chain.
            const auto next = u32(at + 2 + 12ULL * *count);
            if (!next) return false;
            at = *next;
        }
        return true;
    }

    std::uint64_t end() const { return end_; }
    const std::string& make() const { return make_; }
    bool dng() const { return dng_; }

private:
    // Values of one entry: an array of `count` offsets or sizes (types SHORT or LONG).
    bool values(std::uint64_t entry, std::uint16_t type, std::uint32_t count, std::vector<std::uint64_t>& out) {
        out.clear();
        const std::uint64_t size = tiff_type_size(type);
        if ((type != 3 && type != 4) || count > 1u << 20) return false;
        // Values of up to 4 bytes stand in the entry itself, otherwise it holds their offset: two
        // SHORTs fit, two LONGs do not.
        const std::uint64_t at = size * count <= 4 ? entry + 8 : u32(entry + 8).value_or(0);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto v = type == 3 ? u16(at + i * size) : u32(at + i * size);
            if (!v) return false;
            out.push_back(*v);
        }
        return true;
    }

    void grow(std::uint64_t offset, std::uint64_t size) { end_ = std::max(end_, offset + size); }

    bool directory(std::uint64_t at, unsigned depth) {
        const auto count = u16(at);
        if (!count || *count == 0 || *count > 1024) return false;
        // The directory's own bytes count towards the end as well, with the 4-byte link after its
        // entries, since it may be the last thing in the file.
        grow(at, 2 + 12ULL * *count + 4);
        std::vector<std::uint64_t> strips, strip_sizes, tiles, tile_sizes, sub, list;
        std::uint64_t jpeg_at = 0, jpeg_size = 0;
        for (std::uint32_t i = 0; i < *count; ++i) {
            const std::uint64_t e = at + 2 + 12ULL * i;
            const auto tag = u16(e);
            const auto type = u16(e + 2);
            const auto n = u32(e + 4);
            if (!tag || !type || !n) return false;
            const std::uint64_t size = tiff_type_size(static_cast<std::uint16_t>(*type));
            if (size == 0) return false;
            const std::uint64_t bytes = size * *n;
            if (bytes > 4) {  // the value stands elsewhere in the file
                const auto offset = u32(e + 8);
                // The first 8 bytes are the TIFF header, so no value can lie there.
                if (!offset || *offset < 8) return false;
                grow(*offset, bytes);
            }
            const auto t = static_cast<std::uint16_t>(*type);
            switch (*tag) {
            case 271:  // the camera's maker
                // A text of 4 bytes or fewer would stand in the entry, not at an offset. An
                // unreadable one leaves make_ as it was and does not fail the walk, since it
                // serves only to name the format.
                if (t == 2 && bytes > 4 && bytes < 64) {
                    std::vector<std::uint8_t> text;
                    if (in_.bytes(*u32(e + 8), bytes, text)) make_.assign(text.begin(), text.end());
                }
                break;
            case 273:
                if (!values(e, t, *n, strips)) return false;
                break;
            case 279:
                if (!values(e, t, *n, strip_sizes)) return false;
                break;
            case 324:
                if (!values(e, t, *n, tiles)) return false;
                break;
            case 325:
                if (!values(e, t, *n, tile_sizes)) return false;
                break;
            case 513: jpeg_at = u32(e + 8).value_or(0); break;
            case 514: jpeg_size = u32(e + 8).value_or(0); break;
            case 50706: dng_ = true; break;
            case 330:
            case 34665:
            case 34853:
            case 40965:  // sub-images, EXIF, GPS, interoperability
                if (t == 4 || t == 13) {
                    // Type 13 is passed as 4 because values() accepts only SHORT and LONG, and
                    // both 4 and 13 are 4-byte offsets.
                    if (!values(e, 4, *n, list)) return false;
                    sub.insert(sub.end(), list.begin(), list.end());
                }
                break;
            default: break;
            }
        }
        // Offsets and sizes come from separate tags and are paired by index, so one list without
        // its match makes the directory inconsistent.
        if (strips.size() != strip_sizes.size() || tiles.size() != tile_sizes.size()) return false;
        for (std::size_t i = 0; i < strips.size(); ++i) grow(strips[i], strip_sizes[i]);
        for (std::size_t i = 0; i < tiles.size(); ++i) grow(tiles[i], tile_sizes[i]);
        // The two halves come from separate entries, so they are joined only after the loop; 0
        // means absent.
        if (jpeg_at && jpeg_size) grow(jpeg_at, jpeg_size);
        // Sub-directories are walked last, against the same directory limit and visited set as the
        // main chain. An offset of 0 counts as an empty chain and passes.
        for (std::uint64_t s : sub)
            if (!directory_chain(s, depth + 1)) return false;
        return true;
    }

    StructureReader& in_;
    bool big_;
    // Starts behind the 8-byte header and only ever grows.
    std::uint64_t end_ = 8;
    unsigned directories_ = 0;
    std::set<std::uint64_t> seen_;
    std::string make_;
    bool dng_ = false;
};

}  // namespace

StructureOutcome walk_tiff(StructureReader& in) {
    // Both marks are one byte repeated, so they read the same in either byte order: 0x4949 is
    // little-endian, 0x4D4D big-endian.
    const auto order = in.u16le(0);
    if (!order) return unfinished();
    if (*order != 0x4949 && *order != 0x4D4D) return not_this_format();
    TiffWalk walk(in, *order == 0x4D4D);
    const auto first = walk.u32(4);
    if (!first) return unfinished();
    if (*first < 8) return not_this_format();
    if (*first >= in.size()) return unfinished();  // writers often put the directory last: cut off
    const auto count = walk.u16(*first);
    if (!count) return unfinished();
    // directory() makes the same test, but a failure there comes back as unfinished. Testing the
    // first directory here turns an impossible count into not_this_format.
    if (*count == 0 || *count > 1024) return not_this_format();
    if (!walk.directory_chain(*first, 0)) return unfinished();
    StructureOutcome outcome = ended_at(in, walk.end());
    // Replaces only the type and extension; the end found above stays.
    const auto name = [&](const char* type, const char* extension) {
        outcome.type = type;
        outcome.extension = extension;
        return outcome;
    };
    // Camera raw files are TIFF files: named by the marks their makers leave.
    if (walk.dng()) return name("dng", ".dng");
    // The DNG test has to come before the tests for makers: a DNG that also carries a maker's name
    // such as NIKON would otherwise be named after the maker.
    if (in.matches(8, {'C', 'R', 2})) return name("cr2", ".cr2");
    // Compares the start of the text only, so "NIKON CORPORATION" matches too.
    if (walk.make().rfind("NIKON", 0) == 0) return name("nef", ".nef");
    if (walk.make().rfind("SONY", 0) == 0) return name("arw", ".arw");
    if (walk.make().rfind("PENTAX", 0) == 0) return name("pef", ".pef");
    return outcome;
}

}  // namespace tarnvik::scan
