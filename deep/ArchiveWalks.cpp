#include "deep/ArchiveWalks.h"

#include <algorithm>
#include <array>
#include <vector>

#include <zlib.h>

#include "deep/Checksums.h"
#include "deep/SqlitePageWalk.h"

namespace tarnvik::scan {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kXzMagic = {0xFD, '7', 'z', 'X', 'Z', 0x00};
const Bytes kZstdMagic = {0x28, 0xB5, 0x2F, 0xFD};
const Bytes kLz4Magic = {0x04, 0x22, 0x4D, 0x18};

std::optional<std::uint32_t> crc_of(StructureReader& in, std::uint64_t at, std::uint64_t n) {
    Bytes b;
    if (!in.bytes(at, n, b)) return std::nullopt;
    return crc32_update(0, b.data(), b.size());
}

// A skippable frame (magic 184D2A50 to 184D2A5F, little-endian) shared by zstd and lz4: the
// position after it, or nothing when there is none at p.
std::optional<std::uint64_t> skippable_frame_end(StructureReader& in, std::uint64_t p) {
    const auto magic = in.u32le(p);
    const auto size = in.u32le(p + 4);
    if (!magic || !size || (*magic & 0xFFFFFFF0U) != 0x184D2A50U) return std::nullopt;
    return p + 8 + *size;
}

enum class FrameStart { Frame, None, Unfinished };

// Between frames of zstd and lz4: passes skippable frames from p and tells whether a frame
// with `magic` follows (p is then its start). Each skipped frame moves p on by at least 8 bytes.
FrameStart next_frame(StructureReader& in, std::uint64_t& p, const Bytes& magic) {
    while (const auto skipped = skippable_frame_end(in, p)) {
        if (*skipped > in.size()) return FrameStart::Unfinished;
        p = *skipped;
    }
    return in.matches(p, magic) ? FrameStart::Frame : FrameStart::None;
}

// A valid xz stream header (magic, flags, CRC32 of the flags) at p: its check flags.
std::optional<std::uint16_t> xz_stream_flags(StructureReader& in, std::uint64_t p) {
    const auto flags = in.u16le(p + 6);
    const auto crc = in.u32le(p + 8);
    if (!in.matches(p, kXzMagic) || !flags || !crc || (*flags & 0xF0FF) != 0) return std::nullopt;
    if (crc_of(in, p + 6, 2) != *crc) return std::nullopt;
    return flags;
}

// The end of the xz stream whose header is at `start`: the first footer ("YZ") after it whose
// CRC, flags and backward size agree with the stream.
std::optional<std::uint64_t> xz_stream_end(StructureReader& in, std::uint64_t start, std::uint16_t flags) {
    std::uint64_t from = start + 12 + 10;
    while (auto y = in.find({'Y', 'Z'}, from, in.size())) {
        from = *y + 1;
        const std::uint64_t footer = *y - 10;
        const auto crc = in.u32le(footer);
        const auto backward = in.u32le(footer + 4);
        const auto footer_flags = in.u16le(footer + 8);
        if (!crc || !backward || footer_flags != flags || crc_of(in, footer + 4, 6) != *crc) continue;
        const std::uint64_t index_size = (static_cast<std::uint64_t>(*backward) + 1) * 4;
        if (index_size > footer - start - 12 || in.u8(footer - index_size) != 0) continue;  // index indicator
        return *y + 2;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> tar_octal(const std::uint8_t* field, std::size_t width) {
    if (field[0] & 0x80) {  // base-256, for sizes of 8 GiB and more
        std::uint64_t v = field[0] & 0x7F;
        for (std::size_t i = 1; i < width; ++i) {
            if (v >> 55) return std::nullopt;
            v = (v << 8) | field[i];
        }
        return v;
    }
    std::uint64_t v = 0;
    std::size_t i = 0;
    while (i < width && field[i] == ' ') ++i;
    bool any = false;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
        v = v * 8 + static_cast<std::uint64_t>(field[i] - '0');
        any = true;
    }
    for (; i < width; ++i)
        if (field[i] != 0 && field[i] != ' ') return std::nullopt;
    if (!any) return std::nullopt;
    return v;
}

// A tar header block: its checksum holds, its magic is ustar, and its size is octal.
std::optional<std::uint64_t> tar_member_size(const std::uint8_t* h) {
    const auto stored = tar_octal(h + 148, 8);
    if (!stored) return std::nullopt;
    std::uint64_t sum = 0;
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
    if (sum != *stored || !std::equal(h + 257, h + 262, "ustar")) return std::nullopt;
    return tar_octal(h + 124, 12);
}

bool all_zero(const Bytes& b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c == 0; });
}

}  // namespace

StructureOutcome walk_7z(StructureReader& in) {
    const auto major = in.u8(6);
    const auto start_crc = in.u32le(8);
    const auto offset = in.u64le(12);
    const auto size = in.u64le(20);
    const auto next_crc = in.u32le(28);
    if (!major || !start_crc || !offset || !size || !next_crc) return unfinished();
    if (*major != 0 || crc_of(in, 12, 20) != *start_crc) return not_this_format();
    if (*size == 0 || *offset > in.size() || *size > in.size()) return unfinished();
    const std::uint64_t end = 32 + *offset + *size;
    if (end > in.size()) return unfinished();
    if (*size <= 1024 * 1024 && crc_of(in, 32 + *offset, *size) != *next_crc) return unfinished();
    return ended_at(in, end);
}

StructureOutcome walk_xz(StructureReader& in) {
    auto flags = xz_stream_flags(in, 0);
    if (!flags) return not_this_format();
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // Streams one after the other, with zero padding in groups of four bytes between them.
    for (int streams = 0; streams < 1024 && flags; ++streams) {
        const auto stream_end = xz_stream_end(in, start, *flags);
        if (!stream_end) return unfinished();  // a stream header whose stream does not end here
        end = *stream_end;
        std::uint64_t p = end;
        while (in.u32le(p) == 0U) p += 4;
        start = p;
        flags = xz_stream_flags(in, p);
    }
    return ended_at(in, end);
}

StructureOutcome walk_zstd(StructureReader& in) {
    std::uint64_t p = 0;
    for (int frames = 0; frames < 65536; ++frames) {
        if (frames > 0) {
            const FrameStart next = next_frame(in, p, kZstdMagic);
            if (next == FrameStart::Unfinished) return unfinished();
            if (next == FrameStart::None) return ended_at(in, p);
        }
        const auto descriptor = in.u8(p + 4);
        if (!descriptor) return unfinished();
        if (*descriptor & 0x08) return frames == 0 ? not_this_format() : ended_at(in, p);  // reserved bit
        const bool single_segment = *descriptor & 0x20;
        const std::uint64_t dictionary[] = {0, 1, 2, 4};
        const std::uint64_t content_size[] = {single_segment ? 1ULL : 0ULL, 2, 4, 8};
        std::uint64_t q = p + 5 + (single_segment ? 0 : 1) + dictionary[*descriptor & 3] +
                          content_size[*descriptor >> 6];
        // Blocks: a 3-byte header (last flag, type, size); an RLE block holds one byte.
        while (true) {
            std::uint8_t h[3];
            if (!in.read(q, 3, h)) return unfinished();
            const std::uint32_t header = h[0] | (h[1] << 8) | (h[2] << 16);
            const std::uint32_t type = (header >> 1) & 3;
            const std::uint32_t size = header >> 3;
            if (type == 3 || size > 128 * 1024) return frames == 0 ? unfinished() : ended_at(in, p);
            q += 3 + (type == 1 ? 1 : size);
            if (header & 1) break;
        }
        if (*descriptor & 0x04) q += 4;  // content checksum
        if (q > in.size()) return unfinished();
        p = q;
    }
    return ended_at(in, p);
}

StructureOutcome walk_lz4(StructureReader& in) {
    std::uint64_t p = 0;
    for (int frames = 0; frames < 65536; ++frames) {
        if (frames > 0) {
            const FrameStart next = next_frame(in, p, kLz4Magic);
            if (next == FrameStart::Unfinished) return unfinished();
            if (next == FrameStart::None) return ended_at(in, p);
        }
        const auto flags = in.u8(p + 4);
        const auto block_descriptor = in.u8(p + 5);
        if (!flags || !block_descriptor) return unfinished();
        const bool valid = (*flags >> 6) == 1 && !(*flags & 0x02) && !(*block_descriptor & 0x8F) &&
                           (*block_descriptor >> 4) >= 4;
        if (!valid) return frames == 0 ? not_this_format() : ended_at(in, p);
        const std::uint64_t block_max = 1ULL << (8 + 2 * (*block_descriptor >> 4));
        std::uint64_t q = p + 6 + ((*flags & 0x08) ? 8 : 0) + ((*flags & 0x01) ? 4 : 0) + 1;
        while (true) {
            const auto word = in.u32le(q);
            if (!word) return unfinished();
            q += 4;
            if (*word == 0) break;  // end mark
            const std::uint64_t size = *word & 0x7FFFFFFFU;
            if (size > block_max) return frames == 0 ? unfinished() : ended_at(in, p);
            q += size + ((*flags & 0x10) ? 4 : 0);
        }
        if (*flags & 0x04) q += 4;  // content checksum
        if (q > in.size()) return unfinished();
        p = q;
    }
    return ended_at(in, p);
}

StructureOutcome walk_tar(StructureReader& in) {
    std::uint64_t p = 0;
    std::array<std::uint8_t, 512> block{};
    // Every member moves on by at least one block inside the window.
    while (true) {
        if (!in.read(p, 512, block.data())) return unfinished();
        if (std::all_of(block.begin(), block.end(), [](std::uint8_t c) { return c == 0; })) {
            Bytes second;
            if (!in.bytes(p + 512, 512, second)) return unfinished();
            if (!all_zero(second)) return unfinished();
            // tar writes whole records (20 blocks by default): the zeros up to the record's end
            // belong to the archive.
            const std::uint64_t end = p + 1024;
            const std::uint64_t record_end = (end + 10239) / 10240 * 10240;
            Bytes padding;
            if (record_end <= in.size() && in.bytes(end, record_end - end, padding) && all_zero(padding))
                return ended_at(in, record_end);
            return ended_at(in, end);
        }
        const auto size = tar_member_size(block.data());
        if (!size) return p == 0 ? not_this_format() : unfinished();
        if (*size > in.size()) return unfinished();
        p += 512 + (*size + 511) / 512 * 512;
    }
}

StructureOutcome walk_cab(StructureReader& in) {
    const auto reserved = in.u32le(4);
    const auto size = in.u32le(8);
    const auto files_offset = in.u32le(16);
    const auto minor = in.u8(24);
    const auto major = in.u8(25);
    const auto folders = in.u16le(26);
    const auto files = in.u16le(28);
    if (!reserved || !size || !files_offset || !minor || !major || !folders || !files) return unfinished();
    if (*reserved != 0 || *major != 1 || *minor != 3 || *folders == 0 || *files == 0 || *size < 36 ||
        *files_offset >= *size)
        return not_this_format();
    return ended_at(in, *size);
}

StructureOutcome walk_gzip(StructureReader& in) {
    std::uint64_t p = 0;
    std::uint64_t end = 0;
    for (int members = 0; members < 4096; ++members) {
        std::uint8_t h[10];
        if (!in.read(p, 10, h) || h[0] != 0x1F || h[1] != 0x8B || h[2] != 8 || (h[3] & 0xE0))
            return members == 0 ? (in.size() < 10 ? unfinished() : not_this_format()) : ended_at(in, end);
        std::uint64_t q = p + 10;
        if (h[3] & 0x04) {  // extra field
            const auto x = in.u16le(q);
            if (!x) return unfinished();
            q += 2 + *x;
        }
        for (const std::uint8_t flag : {std::uint8_t{0x08}, std::uint8_t{0x10}}) {  // name, comment: zero-terminated
            if (!(h[3] & flag)) continue;
            const auto zero = in.find({0}, q, std::min(in.size(), q + 65536));
            if (!zero) return unfinished();
            q = *zero + 1;
        }
        if (h[3] & 0x02) q += 2;  // header CRC
        // The deflate stream's end is where inflate says it is; the data is checked by its CRC.
        z_stream z{};
        if (inflateInit2(&z, -15) != Z_OK) return unfinished();
        std::uint8_t input[16 * 1024];
        std::uint8_t output[32 * 1024];
        std::uint32_t crc = 0;
        std::uint32_t produced = 0;
        int status = Z_OK;
        while (status == Z_OK) {
            if (z.avail_in == 0) {
                const std::uint64_t n = std::min<std::uint64_t>(sizeof input, in.size() - std::min(in.size(), q));
                if (n == 0 || !in.read(q, n, input)) break;
                z.next_in = input;
                z.avail_in = static_cast<uInt>(n);
                q += n;
            }
            z.next_out = output;
            z.avail_out = sizeof output;
            status = inflate(&z, Z_NO_FLUSH);
            const std::size_t got = sizeof output - z.avail_out;
            crc = crc32_update(crc, output, got);
            produced += static_cast<std::uint32_t>(got);
            if (status == Z_BUF_ERROR && z.avail_in == 0) status = Z_OK;  // needs more input
        }
        const std::uint64_t unused = z.avail_in;
        inflateEnd(&z);
        if (status != Z_STREAM_END) return unfinished();
        q -= unused;
        const auto stored_crc = in.u32le(q);
        const auto stored_size = in.u32le(q + 4);
        if (!stored_crc || !stored_size) return unfinished();
        if (*stored_crc != crc || *stored_size != produced) return unfinished();
        end = q + 8;
        p = end;
    }
    return ended_at(in, end);
}

StructureOutcome walk_bzip2(StructureReader& in) {
    std::uint64_t p = 0;
    std::uint64_t end = 0;
    constexpr std::uint64_t kEndMarker = 0x177245385090ULL;  // the square root of pi, 48 bits
    constexpr std::uint64_t kMask48 = (1ULL << 48) - 1;
    for (int streams = 0; streams < 4096; ++streams) {
        const auto level = in.u8(p + 3);
        if (!in.matches(p, {'B', 'Z', 'h'}) || !level || *level < '1' || *level > '9')
            return streams == 0 ? not_this_format() : ended_at(in, end);
        // The marker and the 32-bit CRC after it stand at any bit position; the stream is then
        // padded to a whole byte.
        std::uint64_t bits = 0;
        std::uint64_t q = p + 4;
        std::optional<std::uint64_t> stream_end;
        Bytes buf;
        while (!stream_end && q < in.size()) {
            const std::uint64_t n = std::min<std::uint64_t>(64 * 1024, in.size() - q);
            if (!in.bytes(q, n, buf)) return unfinished();
            for (std::size_t i = 0; i < buf.size() && !stream_end; ++i) {
                bits = (bits << 8) | buf[i];
                for (int shift = 0; shift < 8; ++shift) {
                    if (((bits >> shift) & kMask48) != kEndMarker) continue;
                    // The marker's last bit is `shift` bits before the end of byte q + i; 32 CRC
                    // bits follow it.
                    const std::uint64_t after_marker = (q + i + 1) * 8 - static_cast<std::uint64_t>(shift);
                    stream_end = (after_marker + 32 + 7) / 8;
                    break;
                }
            }
            q += buf.size();
        }
        if (!stream_end || *stream_end > in.size()) return unfinished();
        end = *stream_end;
        p = end;
    }
    return ended_at(in, end);
}

StructureOutcome walk_sqlite(StructureReader& in) {
    const auto page_field = in.u16be(16);
    const auto write_version = in.u8(18);
    const auto read_version = in.u8(19);
    const auto fractions = in.u32be(20);
    const auto counter = in.u32be(24);
    const auto pages = in.u32be(28);
    const auto valid_for = in.u32be(92);
    if (!page_field || !write_version || !read_version || !fractions || !counter || !pages || !valid_for)
        return unfinished();
    const std::uint64_t page = *page_field == 1 ? 65536 : *page_field;
    const bool power_of_two = page >= 512 && (page & (page - 1)) == 0;
    // Payload fractions 64, 32 and 32 are fixed; byte 20 (reserved space per page) may be anything.
    if (!power_of_two || *write_version < 1 || *write_version > 2 || *read_version < 1 || *read_version > 2 ||
        (*fractions & 0x00FFFFFF) != 0x402020)
        return not_this_format();
    // The page count is current only when the version it was written for is this change's;
    // otherwise the pages in use tell where the file ends.
    if (*counter == *valid_for && *pages != 0) return ended_at(in, page * *pages);
    const auto reserved = in.u8(20);
    if (!reserved) return unfinished();
    const auto length = SqlitePageWalk(in, static_cast<std::uint32_t>(page), *reserved).length();
    return length ? ended_at(in, *length) : unfinished();
}

StructureOutcome walk_iso9660(StructureReader& in) {
    constexpr std::uint64_t kDescriptor = 32768;
    const auto type = in.u8(kDescriptor);
    const auto version = in.u8(kDescriptor + 6);
    const auto blocks_le = in.u32le(kDescriptor + 80);
    const auto blocks_be = in.u32be(kDescriptor + 84);
    const auto block_le = in.u16le(kDescriptor + 128);
    const auto block_be = in.u16be(kDescriptor + 130);
    if (!type || !version || !blocks_le || !blocks_be || !block_le || !block_be) return unfinished();
    // The primary volume descriptor, its both-endian fields agreeing.
    if (*type != 1 || *version != 1 || *blocks_le != *blocks_be || *block_le != *block_be || *blocks_le == 0 ||
        (*block_le != 512 && *block_le != 1024 && *block_le != 2048))
        return not_this_format();
    return ended_at(in, static_cast<std::uint64_t>(*blocks_le) * *block_le);
}

StructureOutcome walk_rar4(StructureReader& in) {
    // The 7-byte signature is itself the marker block; then blocks of HEAD_CRC (the low 16 bits
    // of the CRC-32 of the rest of the header), type, flags and header size, and for file and
    // other long blocks a data size after them.
    std::uint64_t p = 7;
    // Each block moves p on by at least 7 bytes inside the window.
    for (bool first = true;; first = false) {
        std::uint8_t h[7];
        if (!in.read(p, 7, h)) return unfinished();
        const std::uint16_t crc = static_cast<std::uint16_t>(h[0] | (h[1] << 8));
        const std::uint8_t type = h[2];
        const std::uint16_t flags = static_cast<std::uint16_t>(h[3] | (h[4] << 8));
        const std::uint64_t header_size = static_cast<std::uint64_t>(h[5] | (h[6] << 8));
        if (header_size < 7 || type < 0x73 || type > 0x7B) return first ? not_this_format() : unfinished();
        const auto sum = crc_of(in, p + 2, header_size - 2);
        if (!sum) return unfinished();
        if ((*sum & 0xFFFF) != crc) return first ? not_this_format() : unfinished();
        std::uint64_t data = 0;
        if (type == 0x74 || type == 0x7A) {  // file and service headers: packed size, high half if large
            const auto low = in.u32le(p + 7);
            if (!low || header_size < 11) return unfinished();
            data = *low;
            if (flags & 0x100) {
                const auto high = in.u32le(p + 32);
                if (!high || header_size < 36) return unfinished();
                data |= static_cast<std::uint64_t>(*high) << 32;
            }
        } else if (flags & 0x8000) {
            const auto add = in.u32le(p + 7);
            if (!add || header_size < 11) return unfinished();
            data = *add;
        }
        if (data > in.size()) return unfinished();
        p += header_size + data;
        if (type == 0x7B) return ended_at(in, p);  // end of archive
    }
}

StructureOutcome walk_rar5(StructureReader& in) {
    // After the 8-byte signature, blocks of CRC-32 (of the header from its size field on),
    // header size, type and flags, with an optional extra area and data area.
    std::uint64_t p = 8;
    // Each block moves p on by at least 6 bytes inside the window.
    for (bool first = true;; first = false) {
        const auto crc = in.u32le(p);
        std::uint64_t q = p + 4;
        const auto header_size = in.leb128(q, 10);
        if (!crc || !header_size) return unfinished();
        if (*header_size == 0 || *header_size > 2 * 1024 * 1024) return first ? not_this_format() : unfinished();
        const std::uint64_t header_end = q + *header_size;
        const auto sum = crc_of(in, p + 4, header_end - (p + 4));
        if (!sum) return unfinished();
        if (*sum != *crc) return first ? not_this_format() : unfinished();
        const auto type = in.leb128(q, 10);
        const auto flags = in.leb128(q, 10);
        if (!type || !flags) return unfinished();
        if (*flags & 0x01 && !in.leb128(q, 10)) return unfinished();  // the extra area's size
        std::uint64_t data = 0;
        if (*flags & 0x02) {
            const auto d = in.leb128(q, 10);
            if (!d) return unfinished();
            data = *d;
        }
        if (q > header_end || *type < 1 || *type > 5) return unfinished();
        if (*type == 4) return unfinished();  // the headers after this one are encrypted
        if (data > in.size()) return unfinished();
        p = header_end + data;
        if (*type == 5) return ended_at(in, p);  // end of archive
    }
}

}  // namespace tarnvik::scan
