#include "deep/MediaWalks.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "deep/Checksums.h"

namespace tarnvik::scan {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A FLAC frame header at p (sync code, fields, CRC-8): the frame's block size in samples.
std::optional<std::uint32_t> flac_frame_header(StructureReader& in, std::uint64_t p, bool variable) {
    std::uint8_t h[16];
    const std::uint64_t n = std::min<std::uint64_t>(16, in.size() - std::min(in.size(), p));
    if (n < 6 || !in.read(p, n, h)) return std::nullopt;
    if (h[0] != 0xFF || h[1] != (variable ? 0xF9 : 0xF8)) return std::nullopt;
    const unsigned block_code = h[2] >> 4, rate_code = h[2] & 0x0F;
    if (block_code == 0 || rate_code == 15 || (h[3] >> 4) > 10 || ((h[3] >> 1) & 7) == 3 || (h[3] & 1))
        return std::nullopt;
    // The frame or sample number, coded like UTF-8 in 1 to 7 bytes.
    std::size_t k = 4;
    unsigned extra = 0;
    if (h[k] < 0x80) extra = 0;
    else if ((h[k] & 0xE0) == 0xC0) extra = 1;
    else if ((h[k] & 0xF0) == 0xE0) extra = 2;
    else if ((h[k] & 0xF8) == 0xF0) extra = 3;
    else if ((h[k] & 0xFC) == 0xF8) extra = 4;
    else if ((h[k] & 0xFE) == 0xFC) extra = 5;
    else if (h[k] == 0xFE) extra = 6;
    else return std::nullopt;
    ++k;
    for (unsigned i = 0; i < extra; ++i, ++k)
        if (k >= n || (h[k] & 0xC0) != 0x80) return std::nullopt;
    std::uint32_t block = 0;
    if (block_code == 1) block = 192;
    else if (block_code <= 5) block = 576U << (block_code - 2);
    else if (block_code >= 8) block = 256U << (block_code - 8);
    else if (block_code == 6 && k < n) block = h[k++] + 1U;
    else if (block_code == 7 && k + 1 < n) {
        block = ((h[k] << 8) | h[k + 1]) + 1U;
        k += 2;
    } else {
        return std::nullopt;
    }
    if (rate_code == 12) ++k;
    else if (rate_code == 13 || rate_code == 14) k += 2;
    if (k >= n || crc8_update(0, h, k) != h[k]) return std::nullopt;
    return block;
}

// Bitrates in kbit/s by MPEG version (1, or 2 and 2.5) and layer.
constexpr std::uint16_t kBitrates[2][3][16] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448,
                                                 0},
                                                {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
                                                {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
                                               {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
                                                {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                                {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
constexpr std::uint32_t kSampleRates[4][3] = {{11025, 12000, 8000},
                                              {0, 0, 0},
                                              {22050, 24000, 16000},
                                              {44100, 48000, 32000}};

// An MPEG audio frame header: its length in bytes, and the bits that stay the same in a stream.
struct Mp3Frame {
    std::uint32_t length = 0;
    std::uint32_t fixed_bits = 0;
};

std::optional<Mp3Frame> mp3_frame(StructureReader& in, std::uint64_t p) {
    const auto header = in.u32be(p);
    if (!header || (*header >> 21) != 0x7FF) return std::nullopt;
    const unsigned version = (*header >> 19) & 3, layer = (*header >> 17) & 3;
    const unsigned bitrate_index = (*header >> 12) & 15, rate_index = (*header >> 10) & 3;
    const unsigned padding = (*header >> 9) & 1;
    if (version == 1 || layer == 0 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return std::nullopt;
    const unsigned layer_index = 3 - layer;  // 0: layer I
    const std::uint32_t bitrate = kBitrates[version == 3 ? 0 : 1][layer_index][bitrate_index] * 1000U;
    const std::uint32_t rate = kSampleRates[version][rate_index];
    std::uint32_t length = 0;
    if (layer_index == 0) length = (12 * bitrate / rate + padding) * 4;
    else if (layer_index == 2 && version != 3) length = 72 * bitrate / rate + padding;
    else length = 144 * bitrate / rate + padding;
    if (length < 4) return std::nullopt;
    return Mp3Frame{length, *header & 0xFFFE0C00U};  // sync, version, layer, sample rate
}

// An EBML variable-length integer at p: its value (the length marker removed) and its width.
struct Vint {
    std::uint64_t value = 0;
    unsigned width = 0;
    bool all_ones = false;  // the reserved "unknown size"
};

std::optional<Vint> vint(StructureReader& in, std::uint64_t p) {
    const auto first = in.u8(p);
    if (!first || *first == 0) return std::nullopt;
    unsigned width = 1;
    while (!(*first & (0x80 >> (width - 1)))) ++width;
    Vint v;
    v.width = width;
    v.value = *first & (0xFF >> width);
    bool ones = v.value == (0xFFU >> width);
    for (unsigned i = 1; i < width; ++i) {
        const auto b = in.u8(p + i);
        if (!b) return std::nullopt;
        v.value = (v.value << 8) | *b;
        ones = ones && *b == 0xFF;
    }
    v.all_ones = ones;
    return v;
}

bool is_top_level_box(const std::uint8_t* t) {
    static const std::set<std::string> kTypes = {"ftyp", "moov", "mdat", "free", "skip", "wide", "meta", "uuid",
                                                 "pdin", "moof", "mfra", "styp", "sidx", "ssix", "prft", "emsg",
                                                 "pnot", "junk", "PICT", "jumb", "mfro", "idat", "iinf"};
    return kTypes.count(std::string(t, t + 4)) > 0;
}

StructureOutcome named(StructureOutcome o, const char* type, const char* extension) {
    o.type = type;
    o.extension = extension;
    return o;
}

// What the file type box says the file is: its major brand, or for the general HEIF brands
// the image codec among the compatible ones. Brands of no other kind are MP4 files.
StructureOutcome named_by_brand(StructureOutcome o, const std::string& major, const std::set<std::string>& compatible) {
    static const std::set<std::string> kHeic = {"heic", "heix", "heim", "heis", "hevc", "hevx"};
    if (kHeic.count(major)) return named(o, "heic", ".heic");
    if (major == "avif" || major == "avis") return named(o, "avif", ".avif");
    if (major == "mif1" || major == "msf1") {
        if (compatible.count("avif") || compatible.count("avis")) return named(o, "avif", ".avif");
        for (const auto& b : kHeic)
            if (compatible.count(b)) return named(o, "heic", ".heic");
        return named(o, "heif", ".heif");
    }
    if (major == "qt  ") return named(o, "mov", ".mov");
    if (major == "M4A " || major == "M4B " || major == "M4P ") return named(o, "m4a", ".m4a");
    if (major == "M4V " || major == "M4VH" || major == "M4VP") return named(o, "m4v", ".m4v");
    if (major.rfind("3gp", 0) == 0 || major.rfind("3ge", 0) == 0 || major.rfind("3gg", 0) == 0)
        return named(o, "3gp", ".3gp");
    if (major.rfind("3g2", 0) == 0) return named(o, "3g2", ".3g2");
    if (major == "crx ") return named(o, "cr3", ".cr3");
    return named(o, "mp4", ".mp4");
}

}  // namespace

StructureOutcome walk_flac(StructureReader& in) {
    std::uint64_t p = 4;
    std::uint64_t total = 0;
    std::uint32_t min_frame = 0;
    std::uint32_t max_frame = 0;  // 0: not known
    bool variable = false;
    // Metadata blocks: STREAMINFO first, the last one flagged.
    for (bool first = true;; first = false) {
        const auto header = in.u32be(p);
        if (!header) return unfinished();
        const unsigned type = (*header >> 24) & 0x7F;
        const std::uint32_t length = *header & 0xFFFFFF;
        if (first) {
            Bytes info;
            if (type != 0 || length != 34) return not_this_format();
            if (!in.bytes(p + 4, 34, info)) return unfinished();
            const unsigned min_block = (info[0] << 8) | info[1], max_block = (info[2] << 8) | info[3];
            if (min_block < 16 || max_block < min_block) return not_this_format();
            min_frame = (static_cast<std::uint32_t>(info[4]) << 16) | (info[5] << 8) | info[6];
            max_frame = (static_cast<std::uint32_t>(info[7]) << 16) | (info[8] << 8) | info[9];
            total = (static_cast<std::uint64_t>(info[13] & 0x0F) << 32) | (static_cast<std::uint64_t>(info[14]) << 24) |
                    (info[15] << 16) | (info[16] << 8) | info[17];
        } else if (type == 127) {
            return unfinished();
        }
        p += 4 + length;
        if (*header & 0x80000000U) break;
    }
    if (total == 0) return unfinished();  // without a total the last frame cannot be told
    // The first frame tells whether block sizes are fixed or variable; every frame then says the same.
    std::uint64_t samples = 0;
    auto first_block = flac_frame_header(in, p, false);
    if (!first_block) {
        variable = true;
        first_block = flac_frame_header(in, p, true);
    }
    if (!first_block) return unfinished();
    std::uint64_t frame = p;
    std::uint32_t block = *first_block;
    // A frame ends where the CRC-16 of its bytes, the stored CRC included, comes to 0: before
    // the next frame's header, or, for the frame that completes the total, at the first such point.
    Bytes buf;
    std::uint16_t crc = 0;
    std::uint64_t q = frame;
    while (true) {
        samples += block;
        const bool last = samples >= total;
        bool next_frame = false;
        while (!next_frame) {
            const std::uint64_t n = std::min<std::uint64_t>(16 * 1024, in.size() - std::min(in.size(), q));
            if (n == 0 || !in.bytes(q, n, buf)) return unfinished();
            std::size_t i = 0;
            for (; i < buf.size(); ++i) {
                crc = static_cast<std::uint16_t>(crc16_update(crc, &buf[i], 1));
                const std::uint64_t end = q + i + 1;
                // No frame is longer than STREAMINFO says (or than 16 MiB): a damaged CRC ends the walk.
                if (end - frame > (max_frame ? max_frame : 16 * 1024 * 1024)) return unfinished();
                if (crc != 0 || end - frame < std::max<std::uint32_t>(min_frame, 8)) continue;
                if (last) return ended_at(in, end);
                if (const auto b = flac_frame_header(in, end, variable)) {
                    frame = end;
                    block = *b;
                    next_frame = true;
                    ++i;
                    break;
                }
            }
            q += i;
        }
        crc = 0;
    }
}

StructureOutcome walk_mp3(StructureReader& in) {
    Bytes tag;
    if (!in.bytes(0, 10, tag)) return unfinished();
    if (tag[3] < 2 || tag[3] > 4 || (tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) return not_this_format();
    const std::uint64_t size = (static_cast<std::uint64_t>(tag[6]) << 21) | (tag[7] << 14) | (tag[8] << 7) | tag[9];
    std::uint64_t p = 10 + size + ((tag[3] == 4 && (tag[5] & 0x10)) ? 10 : 0);
    // Some writers pad the tag with more zeros than its size says.
    for (int zeros = 0; zeros < 4096 && in.u8(p) == 0; ++zeros) ++p;
    const auto first = mp3_frame(in, p);
    if (!first) return unfinished();
    // Frames follow each other without gaps; the first header that does not continue the
    // stream ends it.
    while (true) {
        const auto frame = mp3_frame(in, p);
        if (!frame || frame->fixed_bits != first->fixed_bits) break;
        if (p + frame->length > in.size()) return unfinished();
        p += frame->length;
    }
    if (in.matches(p, {'T', 'A', 'G'})) p += 128;  // ID3v1
    return ended_at(in, p);
}

StructureOutcome walk_ogg(StructureReader& in) {
    std::set<std::uint32_t> open;
    std::uint64_t p = 0;
    Bytes page;
    bool opus = false;  // the first packet is an Opus header: the stream is named by its codec
    // Each page moves on by at least 27 bytes inside the window.
    for (bool first = true;; first = false) {
        std::uint8_t h[27];
        if (!in.read(p, 27, h)) return unfinished();
        const bool capture = h[0] == 'O' && h[1] == 'g' && h[2] == 'g' && h[3] == 'S' && h[4] == 0 && !(h[5] & 0xF8);
        if (!capture) return first ? not_this_format() : unfinished();
        const std::uint64_t segments = h[26];
        Bytes table;
        if (!in.bytes(p + 27, segments, table)) return unfinished();
        std::uint64_t body = 0;
        for (std::uint8_t s : table) body += s;
        const std::uint64_t length = 27 + segments + body;
        if (!in.bytes(p, length, page)) return unfinished();
        const std::uint32_t stored = page[22] | (page[23] << 8) | (page[24] << 16) |
                                     (static_cast<std::uint32_t>(page[25]) << 24);
        page[22] = page[23] = page[24] = page[25] = 0;
        if (ogg_crc_update(0, page.data(), page.size()) != stored) return first ? not_this_format() : unfinished();
        const std::uint32_t serial = h[14] | (h[15] << 8) | (h[16] << 16) | (static_cast<std::uint32_t>(h[17]) << 24);
        if (h[5] & 0x02) {
            if (open.size() >= 256) return unfinished();
            open.insert(serial);
        } else if (!open.count(serial)) {
            return unfinished();  // a page of a stream that did not begin here
        }
        if (h[5] & 0x04) open.erase(serial);
        if (first) {
            const std::string head = "OpusHead";
            const auto body_start = page.begin() + static_cast<std::ptrdiff_t>(27 + segments);
            opus = page.end() - body_start >= 8 && std::equal(head.begin(), head.end(), body_start);
        }
        p += length;
        if (open.empty()) return opus ? named(ended_at(in, p), "opus", ".opus") : ended_at(in, p);
    }
}

StructureOutcome walk_iso_media(StructureReader& in) {
    std::uint64_t p = 0;
    bool described = false;  // a moov (or, in HEIF, a meta) box: the file can be played
    std::uint8_t type[4];
    const auto end_at = [&](std::uint64_t end) {
        if (!described) return unfinished();
        // The brands of the file type box, which stands first (the window holds its size).
        std::uint8_t box[8];
        const auto ftyp_size = in.u32be(0);
        std::set<std::string> compatible;
        if (!ftyp_size || !in.read(8, 4, box)) return ended_at(in, end);
        for (std::uint64_t b = 16; b + 4 <= std::min<std::uint64_t>(*ftyp_size, 16 + 4 * 64); b += 4)
            if (in.read(b, 4, box + 4)) compatible.emplace(box + 4, box + 8);
        return named_by_brand(ended_at(in, end), std::string(box, box + 4), compatible);
    };
    while (true) {
        const auto size32 = in.u32be(p);
        if (p >= in.size() || !size32 || !in.read(p + 4, 4, type)) return end_at(p);
        // A second file type box is the next file's start.
        if (!is_top_level_box(type) || (p > 0 && std::equal(type, type + 4, "ftyp"))) {
            if (p == 0) return not_this_format();
            return end_at(p);
        }
        std::uint64_t size = *size32;
        if (size == 1) {
            const auto size64 = in.u64be(p + 8);
            if (!size64 || *size64 < 16) return unfinished();
            size = *size64;
        } else if (size == 0) {
            return unfinished();  // runs to the end of a file whose end is not known here
        } else if (size < 8) {
            return p == 0 ? not_this_format() : end_at(p);
        }
        if (size > in.size() - p) return unfinished();
        described |= std::equal(type, type + 4, "moov") || std::equal(type, type + 4, "meta");
        p += size;
    }
}

StructureOutcome walk_iso_media_other_brands(StructureReader& in) {
    // Brands that cameras, phones, players and encoders write besides those with rows of their own.
    static const std::set<std::string> kBrands = {"mp41", "iso2", "iso3", "iso4", "iso5", "iso6", "iso8", "iso9",
                                                  "avc1", "dash", "msdh", "msix", "mmp4", "M4B ", "M4P ", "M4VH",
                                                  "M4VP", "3gp5", "3gp6", "3gp7", "3gp9", "3gg6", "3ge6", "3ge7",
                                                  "3g2a", "3g2b", "3g2c", "heix", "heim", "heis", "hevc", "hevx",
                                                  "msf1", "avis", "crx ", "MSNV", "f4v ", "f4a ", "XAVC", "CAEP",
                                                  "caqv", "nvr1", "kddi"};
    std::uint8_t brand[4];
    if (!in.read(8, 4, brand)) return unfinished();
    if (!kBrands.count(std::string(brand, brand + 4))) return not_this_format();
    return walk_iso_media(in);
}

StructureOutcome walk_matroska(StructureReader& in) {
    const auto header_size = vint(in, 4);
    if (!header_size || header_size->all_ones || header_size->value > 4096) return not_this_format();
    std::uint64_t p = 4 + header_size->width + header_size->value;
    // The EBML header's DocType (42 82) names WebM; Matroska is the row's name.
    const std::uint64_t header_start = 4 + header_size->width;
    const auto doc_type = in.find({0x42, 0x82}, header_start, p);
    bool webm = false;
    if (doc_type) {
        const auto length = vint(in, *doc_type + 2);
        std::vector<std::uint8_t> name;
        webm = length && length->value == 4 && in.bytes(*doc_type + 2 + length->width, 4, name) &&
               std::string(name.begin(), name.end()) == "webm";
    }
    // The segment (18 53 80 67), with Void (EC) elements allowed before it.
    for (int elements = 0; elements < 16; ++elements) {
        const auto id = in.u32be(p);
        if (!id) return unfinished();
        if ((*id >> 24) == 0xEC) {
            const auto size = vint(in, p + 1);
            if (!size || size->all_ones) return unfinished();
            p += 1 + size->width + size->value;
            continue;
        }
        if (*id != 0x18538067U) return unfinished();
        const auto size = vint(in, p + 4);
        if (!size || size->all_ones) return unfinished();  // live recordings leave the size open
        return webm ? named(ended_at(in, p + 4 + size->width + size->value), "webm", ".webm")
                    : ended_at(in, p + 4 + size->width + size->value);
    }
    return unfinished();
}

StructureOutcome walk_mpeg_ps(StructureReader& in) {
    std::uint64_t p = 0;
    std::uint64_t packs = 0;
    std::uint64_t last_scr = 0;
    // Each step moves on by at least 4 bytes inside the window.
    while (true) {
        std::uint8_t h[14];
        // Writers may leave out the end code: after two packs, the first bytes that are no start
        // code end the stream.
        if (!in.read(p, 4, h)) return unfinished();
        if (h[0] != 0 || h[1] != 0 || h[2] != 1) return packs > 1 ? ended_at(in, p) : unfinished();
        const std::uint8_t code = h[3];
        if (code == 0xB9) return ended_at(in, p + 4);  // program end code
        if (code == 0xBA) {
            if (!in.read(p, 14, h)) return unfinished();
            const auto b = [&h](int i) { return std::uint64_t{h[i]}; };
            std::uint64_t scr = 0;  // the pack's system clock reference, its 33-bit base
            std::uint64_t next = p;
            if ((h[4] & 0xC0) == 0x40) {  // MPEG-2 pack header and its stuffing
                scr = (b(4) >> 3 & 7) << 30 | (b(4) & 3) << 28 | b(5) << 20 | (b(6) >> 3) << 15 | (b(6) & 3) << 13 |
                      b(7) << 5 | b(8) >> 3;
                next += 14 + (h[13] & 7);
            } else if ((h[4] & 0xF0) == 0x20) {  // MPEG-1
                scr = (b(4) >> 1 & 7) << 30 | b(5) << 22 | (b(6) >> 1) << 15 | b(7) << 7 | b(8) >> 1;
                next += 12;
            } else {
                return packs == 0 ? not_this_format() : unfinished();
            }
            // The clock only rises inside one stream, and a stream's first pack carries the system
            // header (00 00 01 BB): a pack that goes back in time with one begins the next
            // recording, written straight after this one without an end code.
            if (packs > 0 && scr < last_scr) {
                const auto following = in.u32be(next);
                if (following && *following == 0x000001BBU) return ended_at(in, p);
            }
            last_scr = scr;
            p = next;
            ++packs;
        } else if (code >= 0xBB) {  // system header and packets: a 16-bit length
            const auto length = in.u16be(p + 4);
            if (!length) return unfinished();
            p += 6 + *length;
        } else {
            return packs > 1 ? ended_at(in, p) : unfinished();
        }
    }
}

StructureOutcome walk_aiff(StructureReader& in) {
    const auto size = in.u32be(4);
    std::uint8_t chunk[4];
    if (!size || !in.read(12, 4, chunk)) return unfinished();
    // The first chunk (COMM, FVER, COMT...) has a printable name.
    if (!std::all_of(chunk, chunk + 4, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; })) return not_this_format();
    return ended_at(in, 8ULL + *size);
}

}  // namespace tarnvik::scan
