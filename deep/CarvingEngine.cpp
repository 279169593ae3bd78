#include "deep/CarvingEngine.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "deep/ByteSearch.h"
#include "deep/ContentDate.h"
#include "deep/StructureWalk.h"

namespace tarnvik::scan {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// True when the row's secondary bytes stand at start + secondary_offset (or the row has none).
bool secondary_present(CarveContext& ctx, CarveReader& reader, const FileSignature& s, std::uint64_t start) {
    if (s.secondary.empty()) return true;
    if (s.secondary_offset > kMax - start) return false;
    const std::uint64_t pos = start + s.secondary_offset;
    if (pos > ctx.source_size || s.secondary.size() > ctx.source_size - pos) return false;
    CarveReader::View r(reader);
    r.read(pos, s.secondary.size());
    return !r.failed() && std::equal(r.bytes().begin(), r.bytes().end(), s.secondary.begin(), s.secondary.end());
}

// The length the row's length field gives, when it is readable and within bounds.
std::optional<std::uint64_t> size_field_length(CarveContext& ctx, CarveReader& reader, const FileSignature& s,
                                               std::uint64_t start) {
    const std::uint64_t width = s.size_field_width;
    if (s.size_field_offset > kMax - start) return std::nullopt;
    const std::uint64_t pos = start + s.size_field_offset;
    if (pos > ctx.source_size || width > ctx.source_size - pos) return std::nullopt;
    CarveReader::View r(reader);
    r.read(pos, width);
    if (r.failed() || r.bytes().size() != width) return std::nullopt;
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < width; ++i) {
        const std::uint8_t b = s.size_field_big_endian ? r.bytes()[i] : r.bytes()[width - 1 - i];
        value = (value << 8) | b;
    }
    if (s.size_adjust >= 0) {
        const auto add = static_cast<std::uint64_t>(s.size_adjust);
        if (value > kMax - add) return std::nullopt;
        value += add;
    } else {
        const std::uint64_t sub = static_cast<std::uint64_t>(-(s.size_adjust + 1)) + 1;  // |adjust|, also for INT64_MIN
        if (sub > value) return std::nullopt;
        value -= sub;
    }
    const std::uint64_t limit = s.size_max ? s.size_max : s.max_size;
    if (value == 0 || value < s.size_min || value > limit) return std::nullopt;
    if (value > ctx.source_size - start) return std::nullopt;
    return value;
}

// First occurrence of pattern lying wholly inside [from, to), read in bounded pieces that overlap
// by pattern length - 1 bytes, so the answer is that of one search over the whole range. A
// failed or short piece ends the search after its delivered bytes have been searched.
std::optional<std::uint64_t> find_first(CarveReader& reader, const std::vector<std::uint8_t>& pattern,
                                        std::uint64_t from, std::uint64_t to) {
    const std::uint64_t f = pattern.size();
    if (f == 0 || from >= to || to - from < f) return std::nullopt;
    const std::uint64_t piece = std::max(kFooterPieceSize, f);  // each step then moves on by at least one byte
    CarveReader::View buf(reader);
    std::uint64_t pos = from;
    while (to - pos >= f) {
        const std::uint64_t n = std::min(piece, to - pos);
        // The sweep's memory is searched where it stands, as far as the footer, not copied first.
        bool held = false;
        if (const auto hit = reader.find_held(pos, n, pattern, held)) return hit;
        if (held) {
            if (pos + n >= to) return std::nullopt;
            pos += n - (f - 1);
            continue;
        }
        buf.read(pos, n);
        const auto bytes = buf.bytes();
        const std::size_t hit = first_occurrence(bytes, pattern);
        if (hit < bytes.size()) return pos + hit;
        if (buf.failed() || bytes.size() < n || pos + n >= to) return std::nullopt;
        pos += n - (f - 1);
    }
    return std::nullopt;
}

// Reads single bytes going forward through [from, to) in bounded pieces.
class ForwardReader {
public:
    ForwardReader(CarveReader& reader, std::uint64_t to) : buf_(reader), to_(to) {}
    // False when position is at or beyond the end or its piece could not be read.
    bool byte_at(std::uint64_t position, std::uint8_t& out) {
        if (position >= to_) return false;
        if (position < piece_start_ || position - piece_start_ >= piece_.size()) {
            piece_start_ = position;
            buf_.read(position, std::min(kLookAheadPieceSize, to_ - position));
            piece_ = buf_.failed() ? std::span<const std::uint8_t>() : buf_.bytes();
            if (piece_.empty()) return false;
        }
        out = piece_[static_cast<std::size_t>(position - piece_start_)];
        return true;
    }

private:
    CarveReader::View buf_;
    std::uint64_t to_;
    std::uint64_t piece_start_ = 0;
    std::span<const std::uint8_t> piece_;  // from piece_start_; empty after a failed read
};

// Walks the marker segments of a JPEG from start + 2 and returns the position of its first
// start-of-scan marker (FF DA), or nothing when the walk leaves [.., window_end) or meets bytes
// that are not a segment marker.
std::optional<std::uint64_t> jpeg_scan_start(CarveReader& reader, std::uint64_t start, std::uint64_t window_end) {
    ForwardReader in(reader, window_end);
    std::uint64_t p = start + 2;  // start < source size, so no overflow
    // Each step moves p on by at least 4 bytes inside the window, so the walk is bounded by it.
    while (true) {
        std::uint8_t ff = 0, marker = 0, hi = 0, lo = 0;
        if (!in.byte_at(p, ff) || ff != 0xFF || !in.byte_at(p + 1, marker)) return std::nullopt;
        if (marker == 0xDA) return p;
        // Segment markers carrying a length; RSTn, SOI and EOI (D0 to D9) stand alone and have
        // no place before the first scan.
        const bool has_length = marker >= 0xC0 && marker != 0xFF && !(marker >= 0xD0 && marker <= 0xD9);
        if (!has_length || !in.byte_at(p + 2, hi) || !in.byte_at(p + 3, lo)) return std::nullopt;
        const std::uint64_t length = (static_cast<std::uint64_t>(hi) << 8) | lo;  // counts its own two bytes
        if (length < 2) return std::nullopt;
        p += 2 + length;
        if (p >= window_end) return std::nullopt;
    }
}

// End of a ZIP file whose end-of-central-directory signature ends at signature_end: the rest of
// that record (18 bytes) and the comment whose length its last two bytes give (little-endian),
// as far as limit.
std::uint64_t zip_record_end(CarveReader& reader, std::uint64_t signature_end, std::uint64_t limit) {
    const std::uint64_t record_end = std::min(limit, signature_end + std::min<std::uint64_t>(18, kMax - signature_end));
    if (record_end - signature_end < 18) return record_end;
    CarveReader::View r(reader);
    r.read(signature_end, 18);
    if (r.failed() || r.bytes().size() != 18) return record_end;
    const std::uint64_t comment = static_cast<std::uint64_t>(r.bytes()[16]) |
                                  (static_cast<std::uint64_t>(r.bytes()[17]) << 8);
    return std::min(limit, record_end + comment);
}

// Where a file at start ends when neither a footer nor a length field bounds it: at cap_end,
// or earlier at the next candidate start. A candidate start is any T > start at which some
// row's header occurs with T = match start - header_offset and whose secondary bytes are there,
// whether or not it is carved later. Found by matching forward from start + 1 with states of
// its own, until no later hit could still give a smaller T.
std::uint64_t next_candidate_or_cap(CarveContext& ctx, CarveReader& reader, std::uint64_t start,
                                    std::uint64_t cap_end) {
    const SignatureMatcher& m = ctx.matcher;
    const std::uint64_t span = m.max_span();
    // A hit ending at X or later starts at X + 1 - span or later.
    const auto cannot_improve = [span](std::uint64_t x, std::uint64_t bound) {
        return x + 1 >= span && x + 1 - span >= bound;
    };
    std::uint64_t bound = cap_end;
    // One hit of the matcher started at start + 1; bound only ever decreases.
    const auto consider = [&](std::uint32_t row, std::uint64_t x) {
        const FileSignature& s = ctx.signatures[row];
        const std::uint64_t h = s.header.size();
        if (x + 1 - h < s.header_offset) return;  // would start before offset 0 (x + 1 >= h here)
        const std::uint64_t t = x + 1 - h - s.header_offset;
        if (t <= start || t >= bound) return;
        if (secondary_present(ctx, reader, s, t)) bound = t;
    };
    std::uint64_t pos = start + 1;
    std::int32_t state = SignatureMatcher::kRoot;
    if (ctx.swept_hits) {
        // The hits the sweep holds stand for matching [start + 1, covered) byte by byte. The
        // stop test runs where the end position changes: at one position every output counts.
        bool stopped = false;
        std::uint64_t last = 0;
        bool any = false;
        const std::uint64_t covered = ctx.swept_hits->visit(pos, kLookAheadPieceSize, [&](const HeaderHit& hit) {
            if (!any || hit.end != last) {
                if (cannot_improve(hit.end, bound)) {
                    stopped = true;
                    return false;
                }
                any = true;
                last = hit.end;
            }
            consider(hit.row, hit.end);
            return true;
        });
        if (stopped) return bound;
        if (covered > pos) {
            // Go on from covered with the state byte-by-byte matching would have there: that
            // of the last longest_header() bytes, or of all of them since start + 1.
            const std::uint64_t back = std::min<std::uint64_t>(covered - pos, m.longest_header());
            CarveReader::View tail(reader);
            tail.read(covered - back, back);
            if (!tail.failed() && tail.bytes().size() == back) {
                for (std::uint8_t b : tail.bytes()) state = m.next(state, b);
                pos = covered;
            }
            // Otherwise match again from start + 1: the bound found so far only ends the same
            // walk sooner, at a point where no later hit could lower it.
        }
    }
    CarveReader::View buf(reader);
    while (pos < ctx.source_size && !cannot_improve(pos, bound)) {
        buf.read(pos, std::min(kLookAheadPieceSize, ctx.source_size - pos));
        const auto bytes = buf.bytes();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::uint64_t x = pos + i;
            if (cannot_improve(x, bound)) return bound;
            state = m.next(state, bytes[i]);
            for (std::uint32_t row : m.outputs(state)) consider(row, x);
        }
        if (buf.failed() || bytes.empty()) break;
        pos += bytes.size();
    }
    return bound;
}

// carve_at, reading through `reader`.
void carve_with(CarveContext& ctx, CarveReader& reader, std::size_t row_index, std::uint64_t end) {
    if (row_index >= ctx.signatures.size() || end >= ctx.source_size) return;
    const FileSignature& sig = ctx.signatures[row_index];
    const std::uint64_t h = sig.header.size();

    // The file starts header_offset bytes before the match; a match too near byte 0 starts none.
    if (h == 0 || end + 1 < h) return;
    const std::uint64_t match_start = end + 1 - h;
    if (match_start < sig.header_offset) return;
    const std::uint64_t start = match_start - sig.header_offset;

    // A start inside an earlier carve is not a file of its own (an embedded thumbnail, an
    // archive member). Only the start is checked: the file may still overlap a carve that starts
    // after it.
    if (ctx.ranges.contains(start)) return;

    // A header without the row's secondary bytes is another type's, or no file at all.
    if (!secondary_present(ctx, reader, sig, start)) return;

    // No file is longer than the row's max_size or runs past the source: the cap.
    const std::uint64_t cap_end = start + std::min(sig.max_size, ctx.source_size - start);

    // The file's own structure, where the row names a walk. A weak header whose bytes after it
    // are not that format is no file; a walk that does not reach the end leaves the table's rules.
    StructureOutcome walked = unfinished();
    if (sig.structure != StructureKind::None) {
        StructureReader in(reader, start, cap_end);
        walked = walk_structure(sig.structure, in);
        if (walked.result == WalkResult::NotThisFormat && sig.structure_required) return;
    }

    CarvedFile file;
    file.type = walked.type.empty() ? sig.name : walked.type;
    file.extension = walked.extension.empty() ? sig.extension : walked.extension;
    file.offset = start;

    // The length field is read before the footer search but wins over it (below).
    const bool has_size_field = sig.size_field_width >= 1 && sig.size_field_width <= 8;
    const std::optional<std::uint64_t> field_length = has_size_field ? size_field_length(ctx, reader, sig, start)
                                                                     : std::nullopt;

    // The footer is searched after the header and up to the cap, so a header's own bytes never end it.
    std::optional<std::uint64_t> length;
    if (!sig.footer.empty() && end + 1 < cap_end) {
        std::uint64_t from = end + 1;
        if (sig.refinement == CarveRefinement::Jpeg)
            if (const auto scan = jpeg_scan_start(reader, start, cap_end)) from = std::max(from, *scan);
        if (const auto p = find_first(reader, sig.footer, from, cap_end)) {
            std::uint64_t file_end = *p;
            if (sig.footer_inclusive) {
                file_end += sig.footer.size();
                if (sig.refinement == CarveRefinement::Zip) file_end = zip_record_end(reader, file_end, cap_end);
            }
            length = file_end - start;
            file.footer_found = true;
            file.length_source = LengthSource::Footer;
        }
    }

    // A usable length field takes precedence: it is what the file says about itself, while a
    // footer can also occur inside the data. footer_found still tells that one was seen.
    if (field_length) {
        length = field_length;
        file.length_source = LengthSource::SizeField;
    } else if (has_size_field) {
        file.size_field_unusable = true;
    }

    // Where the walk found the end, it decides, unless a length field did: a footer can stand
    // inside the data (GIF) or be followed by more of the file (PDF updates), a cap is a guess.
    // A footer at the same end keeps its name.
    if (walked.result == WalkResult::Ended && !field_length && length != walked.length) {
        length = walked.length;
        file.length_source = LengthSource::Structure;
    }

    // With neither, the length ends at the cap or at the next candidate start, whichever comes
    // first, so that a guessed length does not hide the files behind it. The look-ahead matches
    // forward through the data, so it runs only when nothing else bounds the file.
    if (!length) length = next_candidate_or_cap(ctx, reader, start, cap_end) - start;

    if (*length == 0) return;  // only a row with max_size 0 gets here; a carved file is never empty
    file.length = *length;
    file.content_date = read_content_date(reader, file);

    // The file is recorded (its range, then the result) before the callback and the checkpoint
    // hook run, so both see it.
    ctx.ranges.add(start, file.length);
    ctx.result.carved.push_back(file);
    if (ctx.on_file_found) ctx.on_file_found(file);
    if (ctx.write_checkpoint) ctx.write_checkpoint();
}

}  // namespace

void carve_at(CarveContext& ctx, std::size_t row_index, std::uint64_t end) {
    if (ctx.reader) return carve_with(ctx, *ctx.reader, row_index, end);
    CarveReader reader(ctx.source, ctx.sector_size);
    carve_with(ctx, reader, row_index, end);
}

}  // namespace tarnvik::scan
