// Small builders for deep-scan tests: synthetic files with exactly known boundaries, planting
// them into an image, and sweeping an in-memory image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/BlockSize.h"
#include "deep/FileSignature.h"
#include "deep/PieceSweep.h"
#include "tests/support/MemoryBlockSource.h"

namespace tarnvik::scan {
inline void PrintTo(const CarvedFile& f, std::ostream* os) {
    *os << "{" << f.type << " " << f.extension << " @" << f.offset << " +" << f.length
        << (f.footer_found ? " footer" : "") << " " << length_source_name(f.length_source)
        << (f.size_field_unusable ? " unusable" : "") << "}";
}
inline void PrintTo(const DefectRegion& d, std::ostream* os) {
    *os << "{defect @" << d.offset << " +" << d.length << " e" << d.error_code << "}";
}
}  // namespace tarnvik::scan

namespace tarnvik::testkit::deep {

using Bytes = std::vector<std::uint8_t>;

inline Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

inline void plant(Bytes& image, std::uint64_t offset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

// A JFIF file of exactly `length` bytes (at least 40): SOI, APP0, a quantisation segment, SOS,
// filler that forms no header, EOI. The only FF D9 is the last two bytes.
inline Bytes jpeg_bytes(std::size_t length) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    append(b, {0xFF, 0xDB, 0x00, 0x04, 0x00, 0x01});
    append(b, {0xFF, 0xDA, 0x00, 0x04, 0x01, 0x00});
    b.resize(length - 2, 0x11);
    append(b, {0xFF, 0xD9});
    return b;
}

// A RIFF WAVE header whose chunk size field holds `riff_size`, padded to `length` bytes.
inline Bytes wav_bytes(std::uint32_t riff_size, std::size_t length) {
    Bytes b(std::max<std::size_t>(length, 16), 0x22);
    const char* head = "RIFF....WAVEfmt ";
    for (std::size_t i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(head[i]);
    for (std::size_t i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(riff_size >> (8 * i));
    b.resize(length);
    return b;
}

// A ZIP-like file: local header with the given method, filler up to `body` bytes (at least 10),
// then an end-of-central-directory record with a comment of comment_length bytes.
inline Bytes zip_bytes(std::uint16_t method, std::size_t body, std::uint16_t comment_length) {
    Bytes b(body + 22 + comment_length, 0x33);
    const std::uint8_t local[] = {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00};
    std::copy(std::begin(local), std::end(local), b.begin());
    b[8] = static_cast<std::uint8_t>(method & 0xFF);
    b[9] = static_cast<std::uint8_t>(method >> 8);
    const std::uint8_t end[] = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 2, 0, 2, 0, 0x5C, 0, 0, 0, 0x10, 0, 0, 0};
    std::copy(std::begin(end), std::end(end), b.begin() + static_cast<std::ptrdiff_t>(body));
    b[body + 20] = static_cast<std::uint8_t>(comment_length & 0xFF);
    b[body + 21] = static_cast<std::uint8_t>(comment_length >> 8);
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(body + 22), b.end(), 'c');
    return b;
}

// An ISO 9660 primary volume descriptor (its first 132 bytes) for a volume of `blocks` blocks
// of 2048 bytes; it stands 32768 bytes into the image.
inline Bytes iso_descriptor_bytes(std::uint32_t blocks) {
    Bytes b(132, 0);
    const char* id = "\001CD001\001";
    for (std::size_t i = 0; i < 7; ++i) b[i] = static_cast<std::uint8_t>(id[i]);
    for (std::size_t i = 0; i < 4; ++i) {
        b[80 + i] = static_cast<std::uint8_t>(blocks >> (8 * i));
        b[87 - i] = static_cast<std::uint8_t>(blocks >> (8 * i));
    }
    b[128] = 0x00, b[129] = 0x08, b[130] = 0x08, b[131] = 0x00;
    return b;
}

// The first 100 bytes of an SQLite database header (page size 4096) whose page count is stale:
// the change counter differs from the version it was written for, so only a walk of the
// pages could tell the end.
inline Bytes stale_sqlite_header_bytes() {
    Bytes b(100, 0);
    const std::string magic = std::string("SQLite format 3") + '\0';
    std::copy(magic.begin(), magic.end(), b.begin());
    const std::uint8_t fields[] = {0x10, 0x00, 1, 1, 0, 64, 32, 32, 0, 0, 0, 7, 0, 0, 0, 3};  // offsets 16 to 31
    std::copy(std::begin(fields), std::end(fields), b.begin() + 16);
    b[95] = 6;  // version-valid-for 6, change counter 7
    return b;
}

inline scan::DeepScanOptions builtin_options() {
    scan::DeepScanOptions o;
    o.signatures = scan::builtin_signatures();
    return o;
}

// Options for tests that look at the sweep's single reads: pieces of one block, no reading
// ahead, so requests and progress come block by block.
inline scan::DeepScanOptions block_by_block(scan::DeepScanOptions options) {
    options.piece_size = kBlockSize;
    options.read_threads = 1;
    options.pieces_in_memory = 1;
    return options;
}

inline scan::DeepScanResult sweep_image(const Bytes& image, scan::DeepScanOptions options = builtin_options(),
                                        std::uint32_t sector = 512) {
    MemoryBlockSource source(image, sector);
    return scan::sweep_source(options, source);
}

inline scan::CarvedFile carved(const std::string& type, const std::string& ext, std::uint64_t offset,
                               std::uint64_t length, bool footer, scan::LengthSource from, bool unusable = false) {
    scan::CarvedFile f;
    f.type = type;
    f.extension = ext;
    f.offset = offset;
    f.length = length;
    f.footer_found = footer;
    f.length_source = from;
    f.size_field_unusable = unusable;
    return f;
}

// A file of this type, its extension the type's name, as the lists of the desktop show it.
inline scan::CarvedFile carved(const std::string& type, std::uint64_t offset, std::uint64_t length) {
    return carved(type, "." + type, offset, length, false, scan::LengthSource::Structure);
}

}  // namespace tarnvik::testkit::deep
